// Hooks for the bench program: an untimed run of a device through the whole engine path
// (demux, decode, convert every picture as for display; no clock, no sound), the counts of
// pictures shown and dropped during real-time play, and how far the sound has been heard.
//
// Threads: GUI thread, on devices opened through mci().
#pragma once

#include "MciLayer.h"

#include <cstdint>
#include <optional>

namespace media::bench {

// Plays the open device's file from its position to the end as fast as it decodes; returns
// when done (position = length, mode stopped). False when there is no such device.
bool playUntimed(MCIDEVICEID id);

struct PlayStats {
    std::int64_t shown = 0;
    std::int64_t dropped = 0;
};
// Pictures shown and dropped since the device was opened.
PlayStats stats(MCIDEVICEID id);

struct SoundPosition {
    // Frames the sound server has played out since the device last positioned: written,
    // minus what still waits in the server, minus the server's latency.
    std::int64_t playedFrames = 0;
    int sampleRate = 0;
    // Everything the file holds has been heard.
    bool drained = false;
};
// Nothing while the device's sound does not reach a sound server (no sound, no server, not
// yet played).
std::optional<SoundPosition> soundPosition(MCIDEVICEID id);
// Pictures per second of a video device, 0 for others.
double framesPerSecond(MCIDEVICEID id);

}  // namespace media::bench
