// The states of an open device, and the mode each one reports through the layer.
//
// A play that must first position the media thread plays to the user while it waits for the
// picture it positioned on: it reports playing although the clock has not started. Pausing it
// then depends on why it positioned: a jump elsewhere is cut off and stops, while a play that
// only lets the play reader catch up with where the device stands pauses there and goes on
// waiting for the reader.
#pragma once

#include "MciLayer.h"

#include <cstdint>

namespace media {

enum class DeviceMode {
    Stopped,
    Seeking,           // a seek or step on its way; stopped when it arrives
    Prerolling,        // playing from a jump: the clock waits for the jump's picture
    CatchingUp,        // playing: the clock waits for the play reader to reach the position
    Playing,           // the clock runs and the presenter shows pictures when they are due
    Paused,
    PausedCatchingUp,  // paused while the play reader was still on its way
};

constexpr std::uint32_t modeReported(DeviceMode mode)
{
    switch (mode) {
    case DeviceMode::Stopped: return MCI_MODE_STOP;
    case DeviceMode::Seeking: return MCI_MODE_SEEK;
    case DeviceMode::Prerolling:
    case DeviceMode::CatchingUp:
    case DeviceMode::Playing: return MCI_MODE_PLAY;
    case DeviceMode::Paused:
    case DeviceMode::PausedCatchingUp: return MCI_MODE_PAUSE;
    }
    return MCI_MODE_NOT_READY;
}

}  // namespace media
