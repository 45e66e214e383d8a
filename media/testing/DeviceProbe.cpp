#include "DeviceProbe.h"

#include "FfmpegMci.h"
#include "MciDevice.h"
#include "VideoWindow.h"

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

std::vector<std::int64_t> preparedSlots(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device ? device->preparedSlots() : std::vector<std::int64_t>{};
}

std::int64_t preparedShownCount(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device ? device->preparedShownCount() : 0;
}

bool preparingDecoderOpen(MCIDEVICEID id)
{
    const MciDevice* device = FfmpegMci::instance().device(id);
    return device && device->preparingDecoderOpen();
}

void setSilent(bool silent) { FfmpegMci::instance().setSoundEnabled(!silent); }

}  // namespace media::probe
