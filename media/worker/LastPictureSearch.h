// The search for a file's last picture: a thread at low priority with a reader of its own,
// started right after the open, so that going to the end later costs nothing (the last
// picture needs its whole keyframe interval decoded). It waits for its turn at the
// background decoder (BackgroundTurns) and keeps the picture until the media thread adopts
// it.
//
// Threads: begin() and adopt() on the media thread; the search on a thread of its own, which
// holds a share of this object and of the worker's life.
#pragma once

#include "ffmpeg/Frame.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace media {

class BackgroundTurns;
class WorkerLife;

class LastPictureSearch : public std::enable_shared_from_this<LastPictureSearch> {
public:
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

    LastPictureSearch(std::string path, std::shared_ptr<WorkerLife> life, std::shared_ptr<BackgroundTurns> turns);

    // Starts the search for the picture of `lastSlot` in the file the media thread opened.
    void begin(std::int64_t lastSlot, FileId fileId);

    // The last picture, once found. `wait`: waits for a search under way as long as it keeps
    // up with `fps` pictures a second and `current` stays true; one that falls behind is given
    // up, and the media thread decodes the interval itself. False when there is no picture.
    bool adopt(bool wait, double fps, const std::function<bool()>& current, FramePtr* picture, std::int64_t* slot);

    // Wakes a media thread waiting in adopt() (the request it waits for may have changed).
    void wake();

private:
    void search(std::int64_t lastSlot, FileId fileId);

    const std::string path_;
    const std::shared_ptr<WorkerLife> life_;
    const std::shared_ptr<BackgroundTurns> turns_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool running_ = false;  // under mutex_
    FramePtr picture_;      // under mutex_: until the media thread takes it
    std::int64_t slot_ = 0;  // under mutex_
    std::atomic<std::int64_t> progress_{0};  // pictures decoded so far
    std::atomic<bool> givenUp_{false};       // the media thread took the work over
};

}  // namespace media
