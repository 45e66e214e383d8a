/*
 * Looks a device up by id in EngineMci and reads its state through DeviceAccess. An unknown id
 * gives a null picture, nullptr, an empty list, 0 or false, so a caller can't tell it from a
 * device with nothing to report.
 */
#include "testing/DeviceProbe.h"

#include "testing/DeviceAccess.h"
#include "device/EngineMci.h"
#include "device/MciDevice.h"
#include "window/VideoWindow.h"

namespace media::probe {

QImage shownPicture(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    return device ? DeviceAccess::shownPicture(*device) : QImage();
}

QWidget* videoWindow(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    // Converting to QWidget* needs the full VideoWindow type, hence its include.
    return device ? DeviceAccess::window(*device) : nullptr;
}

std::vector<std::int64_t> preparedSlots(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    return device ? DeviceAccess::preparedSlots(*device) : std::vector<std::int64_t>{};
}

std::int64_t preparedShownCount(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    return device ? DeviceAccess::preparedShownCount(*device) : 0;
}

bool preparingDecoderOpen(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    return device && DeviceAccess::preparingDecoderOpen(*device);
}

bool playDecoderOpen(MCIDEVICEID id)
{
    const MciDevice* device = EngineMci::instance().device(id);
    return device && DeviceAccess::playDecoderOpen(*device);
}

// Acts on the whole engine, not on one device, so call it before the open it should affect.
void setSilent(bool silent) { EngineMci::instance().setSoundEnabled(!silent); }

}  // namespace media::probe
