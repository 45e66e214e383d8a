// The preparing of the pictures of a still device's likely next moves (PreparedPictures): a
// thread at low priority with a reader of its own, decoding when BackgroundTurns gives it the
// background decoder and keeping each at the window's picture height. Its reader stays while
// the device stands still, since opening the file again at the next press would compete with
// the positioning that press asks for; its decoder, the largest part of it, goes as soon as
// there is nothing left to prepare or the decoder's turn is another's.
//
// Threads: want(), clear(), setHeight(), readySlots() and decoderOpen() on the GUI thread;
// find(), awaitPicture(), idle(), wantsPictures() and awaitRelease() on the media thread; the
// preparing on a thread of its own, which holds a share of this object and of the worker's
// life. One lock guards all of this class's state.
#pragma once

#include "ffmpeg/Frame.h"
#include "worker/PreparedPictures.h"

#include <atomic>
#include <chrono>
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

class PicturePreparer : public std::enable_shared_from_this<PicturePreparer> {
public:
    using FileId = std::pair<std::uint64_t, std::uint64_t>;

    PicturePreparer(std::string path, std::shared_ptr<WorkerLife> life, std::shared_ptr<BackgroundTurns> turns);

    // Starts preparing in the file the media thread opened.
    void begin(FileId fileId);

    // The pictures of these slots, likeliest first, are wanted; others are dropped. `made`:
    // some of them made elsewhere, taken when they are at the current height.
    void want(std::vector<std::int64_t> targets, std::vector<KeptPicture> made = {});
    // The device plays: nothing is wanted, and the reader goes.
    void clear();
    // Pictures are made at this height; those made at another are made again.
    void setHeight(int height);

    // Null unless the picture of `slot` is ready at `height` (to be converted by the reader
    // of whoever shows it).
    FramePtr find(std::int64_t slot, int height) const;
    std::vector<std::int64_t> readySlots() const;
    bool decoderOpen() const;
    // Nothing to prepare that could be prepared, no pass under way, and the decoder let go.
    bool idle() const;
    // Pictures are wanted that are not made yet and could be (once the height is known).
    bool wantsPictures() const;
    // The picture of `slot` at `height`, waiting for it while a pass under way is making it,
    // keeps up with `fps` pictures a second and `current` stays true. Null when it is not
    // ready.
    FramePtr awaitPicture(std::int64_t slot, int height, double fps, const std::function<bool()>& current);
    // Waits at most `limit` for the preparing decoder to be let go (after a request that
    // takes its turn, or once nothing is wanted).
    void awaitRelease(std::chrono::milliseconds limit);
    void wake();

private:
    enum class Next { Pass, LetGo, End };
    void loop(FileId fileId);
    void passOver(bool first);
    Next waitForWork(bool first, bool haveReader, std::vector<std::int64_t>* missing);
    void letGo(std::unique_ptr<MediaReader>& reader);
    void makePass(std::unique_ptr<MediaReader>& reader, const std::vector<std::int64_t>& missing, FileId fileId);
    bool workLocked() const;
    bool pass(MediaReader& reader, const std::vector<std::int64_t>& group);
    void publish(MediaReader& reader, const AVFrame* frame, std::int64_t slot);

    const std::string path_;
    const std::shared_ptr<WorkerLife> life_;
    const std::shared_ptr<BackgroundTurns> turns_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    PreparedPictures prepared_;  // under mutex_
    int height_ = 0;             // under mutex_
    bool passing_ = false;       // under mutex_: a pass is under way
    bool broken_ = false;        // under mutex_: the reader could not be had
    bool decoding_ = false;      // under mutex_: the decoder is open
    std::vector<std::int64_t> passGroup_;  // under mutex_: the slots the pass under way makes
    std::atomic<std::int64_t> progress_{0};  // pictures decoded by the passes so far
};

}  // namespace media
