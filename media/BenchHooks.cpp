/*
 * Reaches past the command layer to the MciDevice behind an identifier, for play counts, the shown
 * picture and the window. An identifier with no device gives false or an empty result.
 */
#include "BenchHooks.h"

#include "DeviceProbe.h"
#include "FfmpegMci.h"
#include "MciDevice.h"
#include "VideoWindow.h"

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

namespace media::probe {

QImage shownPicture(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device ? device->shownPicture() : QImage();
}

QWidget* videoWindow(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device ? device->window() : nullptr;
}

// The engine holds the opposite sense, hence the negation; the switch is for the whole engine, not
// one device.
void setSilent(bool silent) { FfmpegMci::instance().setSoundEnabled(!silent); }

}  // namespace media::probe
