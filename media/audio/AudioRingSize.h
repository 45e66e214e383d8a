// How much sound an output buffers ahead of the played position on the client side, shared
// by the backends so the media thread sees the same back-pressure from each.
#pragma once

#include <cstdint>

namespace media {

// Half a second: enough for the media thread to decode a video frame or two between
// top-ups on a loaded machine, small enough that a flush drops little work.
inline std::int64_t audioRingFrames(int sampleRate) { return sampleRate > 0 ? sampleRate / 2 : 1; }

}  // namespace media
