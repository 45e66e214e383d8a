// media/testing/: ways into the media layer for the tests and the bench (what a device shows,
// untimed runs, picture counts); linked by them, never by the player.
//
// What a device shows, for tests and tools: the picture on screen and the video window.
// Threads: GUI thread, on devices of the real layer (EngineMci::instance()).
#pragma once

#include "MciLayer.h"

#include <QImage>

#include <cstdint>
#include <vector>

class QWidget;

namespace media::probe {

// The picture the device shows now (null when there is no such device or no video).
QImage shownPicture(MCIDEVICEID id);
// The device's video window, or nullptr.
QWidget* videoWindow(MCIDEVICEID id);
// The slots whose pictures the device has prepared for its next moves, and how many of its
// positionings showed a prepared picture.
std::vector<std::int64_t> preparedSlots(MCIDEVICEID id);
std::int64_t preparedShownCount(MCIDEVICEID id);
// Whether the device's preparing has its decoder open.
bool preparingDecoderOpen(MCIDEVICEID id);
// Whether the device's media thread has its play decoder open.
bool playDecoderOpen(MCIDEVICEID id);
// Devices opened from now on play silently (true) or with sound when a server runs.
void setSilent(bool silent);

}  // namespace media::probe
