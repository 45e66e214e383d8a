#include "worker/LastPictureSearch.h"

#include "MediaError.h"
#include "ffmpeg/MediaReader.h"
#include "worker/BackgroundTurns.h"
#include "worker/MemoryRelease.h"
#include "worker/WorkerLife.h"
#include "worker/WorkerSeam.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace media {

namespace {
// Going to the end waits for the search only while it keeps up with the pictures' own pace,
// judged over this long.
constexpr auto kPatience = std::chrono::milliseconds(500);
}

LastPictureSearch::LastPictureSearch(std::string path, std::shared_ptr<WorkerLife> life,
                                     std::shared_ptr<BackgroundTurns> turns)
    : path_(std::move(path)), life_(std::move(life)), turns_(std::move(turns))
{
}

void LastPictureSearch::begin(std::int64_t lastSlot, FileId fileId, std::vector<std::int64_t> nearEnd)
{
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    turns_->setSearchPending(true);
    const bool started = startBackgroundThread(life_, [self = shared_from_this(), lastSlot, fileId,
                                                         nearEnd = std::move(nearEnd)]() mutable {
        self->search(lastSlot, fileId, std::move(nearEnd));
    });
    if (started)
        return;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    turns_->setSearchPending(false);
}

void LastPictureSearch::wake()
{
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void LastPictureSearch::setHeight(int height)
{
    std::lock_guard lock(mutex_);
    height_.store(height);
    std::erase_if(nearEnd_, [height](const KeptPicture& kept) { return kept.height != height; });
}

std::vector<KeptPicture> LastPictureSearch::takeNearEnd(const std::vector<std::int64_t>& wanted)
{
    std::vector<KeptPicture> taken;
    std::lock_guard lock(mutex_);
    for (auto it = nearEnd_.begin(); it != nearEnd_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->slot) == wanted.end()) {
            ++it;
            continue;
        }
        taken.push_back(std::move(*it));
        it = nearEnd_.erase(it);
    }
    return taken;
}

void LastPictureSearch::dropNearEnd()
{
    std::vector<KeptPicture> dropped;
    std::lock_guard lock(mutex_);
    nearEndDropped_ = true;
    dropped.swap(nearEnd_);
}

void LastPictureSearch::keepOnTheWay(MediaReader& reader, const AVFrame* frame, std::int64_t slot)
{
    const int height = height_.load();
    {
        std::lock_guard lock(mutex_);
        if (nearEndDropped_ || height <= 0)
            return;
    }
    FramePtr kept = reader.keep(frame, height);
    if (!kept)
        return;
    std::lock_guard lock(mutex_);
    if (!nearEndDropped_ && height == height_.load())
        nearEnd_.push_back({slot, std::move(kept), height});
}

// Decodes from the first of `nearEnd` (ascending, all before `lastSlot` and in its keyframe
// interval) on to the end, keeping the picture each of them shows, and hands back the last
// picture. Between them, as an exact seek does before its target, the pictures nothing refers
// to are passed over until shortly before the next one.
bool LastPictureSearch::walk(MediaReader& reader, const std::vector<std::int64_t>& nearEnd, std::int64_t lastSlot,
                             const std::function<bool()>& cancelled, FramePtr* picture, std::int64_t* slot)
{
    FramePtr best;
    std::int64_t bestSlot = 0;
    if (!reader.seekExact(nearEnd.front(), &best, &bestSlot, cancelled))
        return false;
    keepOnTheWay(reader, best.get(), nearEnd.front());
    std::size_t next = 1;
    const auto passOverToNext = [&] { reader.passOverUntil(next < nearEnd.size() ? nearEnd[next] : lastSlot); };
    passOverToNext();
    for (;;) {
        if (cancelled())
            return false;
        const MediaReader::Event event = reader.next(true, false);
        if (event == MediaReader::Event::Failed)
            return false;
        if (event != MediaReader::Event::Video)
            break;
        FramePtr ahead = reader.takeVideoFrame();
        const std::int64_t aheadSlot = reader.videoSlot();
        // The picture a slot shows is the last one at or before it.
        while (next < nearEnd.size() && aheadSlot > nearEnd[next]) {
            keepOnTheWay(reader, best.get(), nearEnd[next++]);
            passOverToNext();
        }
        if (aheadSlot > lastSlot)
            break;
        best = std::move(ahead);
        bestSlot = aheadSlot;
    }
    for (; next < nearEnd.size(); ++next)
        keepOnTheWay(reader, best.get(), nearEnd[next]);
    *picture = std::move(best);
    *slot = std::max<std::int64_t>(0, bestSlot);
    return true;
}

void LastPictureSearch::search(std::int64_t lastSlot, FileId fileId, std::vector<std::int64_t> nearEnd)
{
    {
        // The pictures one step on come first: a step soon after the open is likelier than
        // going to the end, and both at once would only halve the speed of each. Going to the
        // end does not wait for them.
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return turns_->searchMayStart() || life_->aborting(); });
    }
    // A preparing pass under way lets its decoder go to this search.
    turns_->setSearching(true);
    seam::tailStall();
    FramePtr picture;
    std::int64_t slot = 0;
    MediaError error;
    std::unique_ptr<MediaReader> reader = MediaReader::open(path_, life_->abortFlag(), &error);
    // The name may have been given to another file since the open.
    if (reader && reader->fileId() == fileId) {
        reader->openFinished();
        const auto cancelled = [this] {
            progress_.fetch_add(1);
            return life_->aborting() || givenUp_.load();
        };
        const std::int64_t start = reader->decodeStartFor(lastSlot);
        std::erase_if(nearEnd, [&](std::int64_t at) { return at >= lastSlot || reader->decodeStartFor(at) != start; });
        std::sort(nearEnd.begin(), nearEnd.end());
        const bool found = nearEnd.empty() ? reader->seekExact(lastSlot, &picture, &slot, cancelled)
                                           : walk(*reader, nearEnd, lastSlot, cancelled, &picture, &slot);
        if (!found)
            picture.reset();
    }
    reader.reset();
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        picture_ = std::move(picture);
        slot_ = slot;
    }
    changed_.notify_all();
    turns_->setSearching(false);
    turns_->setSearchPending(false);
    // The pages of the decoder just freed would otherwise stay with the process until the
    // device closes. Trimmed after the picture is handed over, so going to the end while
    // waiting for it does not wait for the trim as well.
    releaseFreedMemory();
}

bool LastPictureSearch::adopt(bool wait, double fps, const std::function<bool()>& current, FramePtr* picture,
                              std::int64_t* slot)
{
    std::unique_lock lock(mutex_);
    const auto settled = [&] { return !running_ || givenUp_.load() || life_->aborting() || !current(); };
    // The search's low priority can starve it on a busy machine, and the media thread, at the
    // play's priority, must not wait on it then: once it falls behind the pictures' own pace,
    // it is given up and the interval is decoded by the media thread.
    const std::int64_t pace = std::max<std::int64_t>(1, std::llround(fps * std::chrono::duration<double>(kPatience).count()));
    while (wait && !settled()) {
        const std::int64_t before = progress_.load();
        if (changed_.wait_for(lock, kPatience, settled))
            break;
        if (progress_.load() - before < pace)
            givenUp_.store(true);
    }
    if (!picture_)
        return false;
    *picture = std::move(picture_);
    *slot = slot_;
    return true;
}

}  // namespace media
