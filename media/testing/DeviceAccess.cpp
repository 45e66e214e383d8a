/*
 * Hands out MciDevice's internals one to one, with no id lookup, null check or lock of its own.
 * DeviceProbe and BenchHooks find the device first and pass it by reference.
 */
#include "testing/DeviceAccess.h"

#include "device/MciDevice.h"

namespace media {

// QImage shares its pixels, so this return copies none, and a later assignment to picture_ leaves
// the caller's image as it was.
QImage DeviceAccess::shownPicture(const MciDevice& device) { return device.picture_; }

VideoWindow* DeviceAccess::window(const MciDevice& device) { return device.window_; }

std::int64_t DeviceAccess::shownCount(const MciDevice& device) { return device.shown_; }

std::int64_t DeviceAccess::droppedCount(const MciDevice& device) { return device.droppedCount(); }

std::vector<std::int64_t> DeviceAccess::preparedSlots(const MciDevice& device) { return device.preparedSlots(); }

std::int64_t DeviceAccess::preparedShownCount(const MciDevice& device) { return device.preparedShown_; }

bool DeviceAccess::preparingDecoderOpen(const MciDevice& device) { return device.preparingDecoderOpen(); }
bool DeviceAccess::playDecoderOpen(const MciDevice& device) { return device.playDecoderOpen(); }

AudioOutput* DeviceAccess::soundOutput(const MciDevice& device) { return device.soundOutput(); }

bool DeviceAccess::playUntimed(MciDevice& device) { return device.playUntimed(); }

}  // namespace media
