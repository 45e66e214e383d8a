// What a device keeps to itself and the probes and bench hooks read: the picture it shows,
// its window, the counts of pictures shown, dropped and served prepared, what its preparing
// thread holds, its sound output, and the untimed run.
//
// Threads: GUI thread, as the device's own calls.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

namespace media {

class AudioOutput;
class MciDevice;
class VideoWindow;

class DeviceAccess {
public:
    static QImage shownPicture(const MciDevice& device);
    static VideoWindow* window(const MciDevice& device);
    // Pictures shown by the presenter, and dropped late by it or early by the media thread.
    static std::int64_t shownCount(const MciDevice& device);
    static std::int64_t droppedCount(const MciDevice& device);
    // The slots whose pictures are prepared, and how many positionings showed one.
    static std::vector<std::int64_t> preparedSlots(const MciDevice& device);
    static std::int64_t preparedShownCount(const MciDevice& device);
    static bool preparingDecoderOpen(const MciDevice& device);
    static bool playDecoderOpen(const MciDevice& device);
    // nullptr while the media thread has not decided, or the device plays silently.
    static AudioOutput* soundOutput(const MciDevice& device);
    static bool playUntimed(MciDevice& device);
};

}  // namespace media
