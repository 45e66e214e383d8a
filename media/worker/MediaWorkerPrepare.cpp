// The preparing thread: the pictures of the likely next moves of a device that stands still,
// decoded at low priority by a reader of its own and converted at the window's size.
#include "worker/MediaWorker.h"

#include "MediaLog.h"
#include "ffmpeg/MediaReader.h"
#include "worker/MemoryRelease.h"
#include "worker/WorkerSeam.h"

#include <algorithm>

#include <sys/resource.h>
#include <unistd.h>

namespace media {

namespace {
// As the search for the last picture: spare time only.
constexpr int kPrepareNice = 10;
}

MediaWorker::Busy::Busy(MediaWorker& worker) : worker_(worker)
{
    {
        std::lock_guard lock(worker_.mutex_);
        worker_.mediaBusy_ = true;
    }
    worker_.wake_.notify_all();  // a tail thread waiting for its turn may go
}

MediaWorker::Busy::~Busy()
{
    {
        std::lock_guard lock(worker_.mutex_);
        worker_.mediaBusy_ = false;
    }
    worker_.wake_.notify_all();
}

void MediaWorker::startPreparing(const MediaInfo& info)
{
    bool prepare = info.hasVideo && info.length > 1;
    if (prepare) {
        std::lock_guard lock(mutex_);
        prepare = !abort_.load();
        running_ += prepare ? 1 : 0;
    }
    if (!prepare)
        return;
    seam::workerThreadStarted();
    std::thread([self = shared_from_this(), id = reader_->fileId()] {
        self->prepareLoop(id);
        self->threadEnded();
    }).detach();
}

void MediaWorker::prepareLoop(std::pair<std::uint64_t, std::uint64_t> fileId)
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPrepareNice);
    std::unique_ptr<MediaReader> reader;
    std::unique_lock lock(mutex_);
    for (bool first = true;; first = false) {
        preparing_ = false;
        firstPassDone_ = firstPassDone_ || !first || prepared_.missing().empty();
        wake_.notify_all();  // the media thread or the tail thread waiting for this one
        // One background decoder at a time: the first pass, then the search for the last
        // picture, then the rest.
        const auto work = [&] {
            return !prepareBroken_ && (first || !tailRunning_) && displayHeight_.load() > 0
                && !prepared_.missing().empty();
        };
        // The reader stays while the device stands still: opening the file again at the next
        // press would compete with the positioning that press asks for. Its decoder, the
        // largest part of it, goes as soon as there is nothing left to prepare; opening that
        // again costs a pass a few milliseconds.
        wake_.wait(lock, [&] {
            return abort_.load() || work() || preparerDecoding_ || ((reader || first) && prepared_.wanted().empty());
        });
        if (abort_.load())
            break;
        if (!work()) {
            const bool standingStill = reader && !prepared_.wanted().empty();
            lock.unlock();
            if (standingStill)
                reader->releaseDecoding();
            else
                reader.reset();
            releaseFreedMemory();
            lock.lock();
            preparerDecoding_ = false;
            continue;
        }
        const std::vector<std::int64_t> missing = prepared_.missing();
        preparing_ = true;
        preparerDecoding_ = true;
        lock.unlock();

        if (!reader) {
            MediaError error;
            reader = MediaReader::open(path_, &abort_, &error);
            // The name may have been given to another file since the open.
            if (reader && reader->fileId() != fileId)
                reader.reset();
            if (reader)
                reader->openFinished();
        }
        bool spoilt = !reader;
        if (reader) {
            // One pass for the likeliest picture and every other one that starts from the
            // same keyframe.
            const std::int64_t start = reader->decodeStartFor(missing.front());
            std::vector<std::int64_t> group;
            for (std::int64_t slot : missing) {
                if (reader->decodeStartFor(slot) == start)
                    group.push_back(slot);
            }
            std::sort(group.begin(), group.end());
            spoilt = !preparePass(*reader, group);
        }
        if (spoilt)
            qCDebug(lcMedia, "preparing: gave up on slot %lld (%s)", static_cast<long long>(missing.front()),
                    reader ? "not decodable" : "the file could not be opened again");
        lock.lock();
        // What could not be decoded is not waited for again (a file that stopped decoding).
        if (spoilt)
            prepared_.abandon(reader ? std::vector<std::int64_t>{missing.front()} : missing);
        if (!reader)
            prepareBroken_ = true;
        preparerDecoding_ = reader != nullptr;
    }
    lock.unlock();
    reader.reset();
    lock.lock();
    preparerDecoding_ = false;
    lock.unlock();
    wake_.notify_all();
}

// Decodes from the keyframe before the first slot of `group` (ascending) to its last, keeping
// the picture each slot shows. False when the first could not be decoded.
bool MediaWorker::preparePass(MediaReader& reader, const std::vector<std::int64_t>& group)
{
    std::size_t next = 0;
    bool stopped = false;
    const auto cancelled = [&] {
        seam::prepareStall();
        std::unique_lock lock(mutex_);
        const auto unwanted = [&] {
            return std::none_of(group.begin() + static_cast<std::ptrdiff_t>(next), group.end(),
                                [this](std::int64_t slot) { return prepared_.isWanted(slot); });
        };
        // What the user asked for goes first, on both cores; a pass no longer wanted ends at
        // once, so that its decoder is let go while the user's request needs the memory. So
        // does a pass that a busy media thread's search for the last picture overtook: one
        // background decoder at a time, and the pass is made again once the search is over.
        wake_.wait(lock, [&] { return !mediaBusy_ || abort_.load() || unwanted() || tailDecoding_; });
        stopped = stopped || abort_.load() || unwanted() || tailDecoding_;
        return stopped;
    };
    FramePtr best;
    std::int64_t bestSlot = 0;
    if (!reader.seekExact(group.front(), &best, &bestSlot, cancelled))
        return stopped;
    publishPrepared(reader, best.get(), group.front());
    FramePtr ahead;
    std::int64_t aheadSlot = 0;
    bool ended = false;
    for (next = 1; next < group.size(); ++next) {
        const std::int64_t slot = group[next];
        for (;;) {
            if (!ahead && !ended) {
                if (cancelled())
                    return true;
                const MediaReader::Event event = reader.next(true, false);
                if (event == MediaReader::Event::Failed)
                    return true;
                ended = event != MediaReader::Event::Video;
                if (!ended) {
                    ahead = reader.takeVideoFrame();
                    aheadSlot = reader.videoSlot();
                }
            }
            // The picture a slot shows is the last one at or before it.
            if (!ahead || aheadSlot > slot)
                break;
            best = std::move(ahead);
        }
        publishPrepared(reader, best.get(), slot);
    }
    return true;
}

void MediaWorker::publishPrepared(MediaReader& reader, const AVFrame* frame, std::int64_t slot)
{
    const int height = displayHeight_.load();
    QImage picture = reader.convert(frame, height);
    {
        std::lock_guard lock(mutex_);
        if (picture.isNull())
            prepared_.abandon({slot});  // no memory for it: not to be tried again and again
        else if (height == displayHeight_.load())
            prepared_.put(slot, std::move(picture), height);
    }
    wake_.notify_all();
}

}  // namespace media
