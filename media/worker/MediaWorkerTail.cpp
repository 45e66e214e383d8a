// The tail thread: the file's last picture, found by a reader of its own at low priority
// right after the open, and handed to the media thread when going to the end needs it.
#include "worker/MediaWorker.h"

#include "ffmpeg/MediaReader.h"
#include "worker/MemoryRelease.h"
#include "worker/WorkerSeam.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <sys/resource.h>
#include <unistd.h>

namespace media {

namespace {
// Against the play threads' 0: about a tenth of their share of a busy core.
constexpr int kTailNice = 10;
// A seek to the end waits for the tail thread only while it keeps up with the pictures' own
// pace, judged over this long.
constexpr auto kTailPatience = std::chrono::milliseconds(500);
}

void MediaWorker::startTail(const MediaInfo& info)
{
    bool tail = info.hasVideo && info.length > 1;
    if (tail) {
        std::lock_guard lock(mutex_);
        tail = !abort_.load();
        tailRunning_ = tail;
        running_ += tail ? 1 : 0;
    }
    if (!tail)
        return;
    seam::workerThreadStarted();
    std::thread([self = shared_from_this(), last = info.length - 1, id = reader_->fileId()] {
        self->decodeTail(last, id);
        self->threadEnded();
    }).detach();
}

void MediaWorker::decodeTail(std::int64_t lastSlot, std::pair<std::uint64_t, std::uint64_t> fileId)
{
    // Spare time only: the picture on screen and the sound come first. The decoder's own
    // threads, started from here, inherit this.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kTailNice);
    {
        // The pictures one step on come first: a step soon after the open is likelier than going
        // to the end, and both at once would only halve the speed of each. Going to the end
        // does not wait for them.
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return firstPassDone_ || mediaBusy_ || abort_.load(); });
        tailDecoding_ = true;
    }
    // A first pass still under way gives its decoder up to this search.
    wake_.notify_all();
    seam::tailStall();
    FramePtr picture;
    std::int64_t slot = 0;
    MediaError error;
    std::unique_ptr<MediaReader> reader = MediaReader::open(path_, &abort_, &error);
    // The name may have been given to another file since the open.
    if (reader && reader->fileId() == fileId) {
        reader->openFinished();
        const auto cancelled = [this] {
            tailProgress_.fetch_add(1);
            return abort_.load() || tailGivenUp_.load();
        };
        if (!reader->seekExact(lastSlot, &picture, &slot, cancelled))
            picture.reset();
    }
    reader.reset();
    {
        std::lock_guard lock(mutex_);
        tailRunning_ = false;
        tailDecoding_ = false;
        tailPicture_ = std::move(picture);
        tailSlot_ = slot;
    }
    wake_.notify_all();
    // The pages of the decoder just freed would otherwise stay with the process until the
    // device closes, on top of what the play decoder holds. Trimmed after the picture is
    // handed over, so a seek to the end waiting for it does not wait for the trim as well.
    releaseFreedMemory();
}

// Going to the end while the tail thread is on its way waits for it: decoding the same
// pictures here as well would only halve the speed of both.
void MediaWorker::adoptTail(std::uint64_t serial, bool wait)
{
    std::unique_lock lock(mutex_);
    const auto settled = [&] {
        return !tailRunning_ || tailGivenUp_.load() || abort_.load() || newestSerial_.load() != serial;
    };
    // The tail thread's low priority can starve it on a busy machine, and this thread, at the
    // play's priority, must not wait on it then: once it falls behind the pictures' own pace,
    // it is given up and the interval is decoded here.
    const std::int64_t pace = std::max<std::int64_t>(
        1, std::llround(reader_->info().fps * std::chrono::duration<double>(kTailPatience).count()));
    while (wait && !settled()) {
        const std::int64_t before = tailProgress_.load();
        if (wake_.wait_for(lock, kTailPatience, settled))
            break;
        if (tailProgress_.load() - before < pace)
            tailGivenUp_.store(true);
    }
    if (!tailPicture_)
        return;
    FramePtr picture = std::move(tailPicture_);
    const std::int64_t slot = tailSlot_;
    lock.unlock();
    reader_->setFinalPicture(std::move(picture), slot);
}

}  // namespace media
