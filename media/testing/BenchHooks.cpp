#include "BenchHooks.h"

#include "AudioOutput.h"
#include "FfmpegMci.h"
#include "MciDevice.h"

namespace media::bench {

bool playUntimed(MCIDEVICEID id)
{
    MciDevice* device = FfmpegMci::instance().device(id);
    return device && device->playUntimed();
}

PlayStats stats(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    if (!device)
        return {};
    return {device->shownCount(), device->droppedCount()};
}

std::optional<SoundPosition> soundPosition(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    const AudioOutput* sound = device ? device->soundOutput() : nullptr;
    if (!sound || !sound->isReal())
        return std::nullopt;
    return SoundPosition{sound->playedFrames(), sound->format().sampleRate, sound->drained()};
}

double framesPerSecond(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device && device->info().hasVideo ? device->info().fps : 0.0;
}

}  // namespace media::bench
