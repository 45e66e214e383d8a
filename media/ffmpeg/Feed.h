// What a decoder stage answers when asked for its next output.
#pragma once

namespace media {

enum class Feed {
    Got,         // an output is ready
    NeedPacket,  // the demuxer must read on first
    Done,        // the stream ended
};

}  // namespace media
