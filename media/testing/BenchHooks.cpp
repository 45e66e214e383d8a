/*
 * Answers a bench program's questions by device id: each function looks the device up in
 * EngineMci, then reads it through DeviceAccess or its info. An unknown id gives false, zeros or
 * nothing.
 */
#include "testing/BenchHooks.h"

#include "audio/AudioOutput.h"
#include "testing/DeviceAccess.h"
#include "device/EngineMci.h"
#include "device/MciDevice.h"

namespace media::bench {

bool playUntimed(MCIDEVICEID id)
{
    MciDevice* device = EngineMci::instance().device(id);
    return device && DeviceAccess::playUntimed(*device);
}

PlayStats stats(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    if (!device)
        return {};
    return {DeviceAccess::shownCount(*device), DeviceAccess::droppedCount(*device)};
}

std::optional<SoundPosition> soundPosition(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    const AudioOutput* sound = device ? DeviceAccess::soundOutput(*device) : nullptr;
    // An output can exist without being real; its frame count is withheld then too.
    if (!sound || !sound->isReal())
        return std::nullopt;
    return SoundPosition{sound->playedFrames(), sound->format().sampleRate, sound->drained()};
}

double framesPerSecond(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    // SyncProbe relies on the 0: it tests for it before dividing by the rate.
    return device && device->info().hasVideo ? device->info().fps : 0.0;
}

}  // namespace media::bench
