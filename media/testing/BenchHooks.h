// Hooks for the bench program: an untimed run of a device through the whole engine path
// (demux, decode, convert every picture as for display; no clock, no sound), and the
// counts of pictures shown and dropped during real-time play.
//
// Threads: GUI thread, on devices opened through mci().
#pragma once

#include "MciLayer.h"

#include <cstdint>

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

}  // namespace media::bench
