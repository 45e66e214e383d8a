// The search for a file's last picture: a thread at low priority with a reader of its own,
// started right after the open, so that going to the end later costs nothing (the last
// picture needs its whole keyframe interval decoded). It waits for its turn at the
// background decoder (BackgroundTurns) and keeps the picture until the media thread adopts
// it. The pictures of the moves likeliest from the end (a step back, two steps back) that lie
// in the same interval come out of the same decoding: it keeps them too, at the window's
// picture height, for the preparing to take once the device stands at the end, so that a
// Back after going to the end shows at once however slow the machine.
//
// Threads: begin() and adopt() on the media thread; setHeight(), takeNearEnd() and
// dropNearEnd() on the GUI thread; the search on a thread of its own, which holds a share of
// this object and of the worker's life.
#pragma once

#include "ffmpeg/Frame.h"
#include "worker/PreparedPictures.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace media {

class BackgroundTurns;
class MediaReader;
class WorkerLife;

class LastPictureSearch : public std::enable_shared_from_this<LastPictureSearch> {
public:
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

    LastPictureSearch(std::string path, std::shared_ptr<WorkerLife> life, std::shared_ptr<BackgroundTurns> turns);

    // Starts the search for the picture of `lastSlot` in the file the media thread opened,
    // keeping on the way the pictures of `nearEnd` that lie in its keyframe interval.
    void begin(std::int64_t lastSlot, FileId fileId, std::vector<std::int64_t> nearEnd);

    // Pictures on the way are kept at this height (none while it is 0).
    void setHeight(int height);
    // Hands over the pictures kept on the way for these slots; the others stay.
    std::vector<KeptPicture> takeNearEnd(const std::vector<std::int64_t>& wanted);
    // The device plays: what was kept on the way goes.
    void dropNearEnd();

    // The last picture, once found. `wait`: waits for a search under way as long as it keeps
    // up with `fps` pictures a second and `current` stays true; one that falls behind is given
    // up, and the media thread decodes the interval itself. False when there is no picture.
    bool adopt(bool wait, double fps, const std::function<bool()>& current, FramePtr* picture, std::int64_t* slot);

    // Wakes a media thread waiting in adopt() (the request it waits for may have changed).
    void wake();

private:
    void search(std::int64_t lastSlot, FileId fileId, std::vector<std::int64_t> nearEnd);
    bool walk(MediaReader& reader, const std::vector<std::int64_t>& nearEnd, std::int64_t lastSlot,
              const std::function<bool()>& cancelled, FramePtr* picture, std::int64_t* slot);
    void keepOnTheWay(MediaReader& reader, const AVFrame* frame, std::int64_t slot);

    const std::string path_;
    const std::shared_ptr<WorkerLife> life_;
    const std::shared_ptr<BackgroundTurns> turns_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;  // under mutex_
    FramePtr picture_;      // under mutex_: until the media thread takes it
    std::int64_t slot_ = 0;  // under mutex_
    std::vector<KeptPicture> nearEnd_;  // under mutex_
    bool nearEndDropped_ = false;  // under mutex_: nothing more is kept
    std::atomic<int> height_{0};
    std::atomic<std::int64_t> progress_{0};  // pictures decoded so far
    std::atomic<bool> givenUp_{false};       // the media thread took the work over
};

}  // namespace media
