#include "BenchHooks.h"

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

}  // namespace media::bench
