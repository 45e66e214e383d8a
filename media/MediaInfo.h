// What an open file holds, as the device needs to know it: streams, picture size and aspect,
// rate, length and the sound format it is played in. Plain data; copied between threads.
#pragma once

#include <cstdint>
#include <string>

namespace media {

struct MediaInfo {
    bool hasVideo = false;
    bool hasAudio = false;  // a sound stream we can decode
    int width = 0;
    int height = 0;
    double sampleAspect = 1.0;  // width of a picture element over its height
    double fps = 25.0;
    std::int64_t length = 0;    // frame slots (video) or milliseconds (sound only)
    int sampleRate = 0;
    int channels = 0;           // as played: 1..8
    // For the trace only: FFmpeg's names of the container and the codecs ("avi", "cinepak",
    // "pcm_u8"); a codec name is empty when the file has no such stream.
    std::string container;
    std::string videoCodec;
    std::string audioCodec;
};

}  // namespace media
