#include "worker/PicturePreparer.h"

#include "MediaError.h"
#include "MediaLog.h"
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
// A press whose picture a pass under way is about to make waits for it as long as the pass
// keeps up with the pictures' own pace, judged over this long.
constexpr auto kPatience = std::chrono::milliseconds(300);
}

PicturePreparer::PicturePreparer(std::string path, std::shared_ptr<WorkerLife> life,
                                 std::shared_ptr<BackgroundTurns> turns)
    : path_(std::move(path)), life_(std::move(life)), turns_(std::move(turns))
{
}

void PicturePreparer::begin(FileId fileId)
{
    startBackgroundThread(life_, [self = shared_from_this(), fileId] { self->loop(fileId); });
}

void PicturePreparer::want(std::vector<std::int64_t> targets, std::vector<KeptPicture> made)
{
    {
        std::lock_guard lock(mutex_);
        prepared_.want(std::move(targets));
        for (KeptPicture& kept : made) {
            if (kept.height == height_)
                prepared_.put(kept.slot, std::move(kept.picture), kept.height);
        }
    }
    changed_.notify_all();
}

void PicturePreparer::clear()
{
    {
        std::lock_guard lock(mutex_);
        prepared_.clear();
    }
    changed_.notify_all();
}

void PicturePreparer::setHeight(int height)
{
    {
        std::lock_guard lock(mutex_);
        if (height_ != height)
            prepared_.dropPictures();
        height_ = height;
    }
    changed_.notify_all();
}

FramePtr PicturePreparer::find(std::int64_t slot, int height) const
{
    std::lock_guard lock(mutex_);
    return prepared_.find(slot, height);
}

std::vector<std::int64_t> PicturePreparer::readySlots() const
{
    std::lock_guard lock(mutex_);
    return prepared_.readySlots();
}

bool PicturePreparer::decoderOpen() const
{
    std::lock_guard lock(mutex_);
    return decoding_;
}

bool PicturePreparer::idle() const
{
    std::lock_guard lock(mutex_);
    return !passing_ && !decoding_ && !workLocked();
}

bool PicturePreparer::wantsPictures() const
{
    std::lock_guard lock(mutex_);
    return !broken_ && !prepared_.missing().empty();
}

bool PicturePreparer::workLocked() const
{
    return !broken_ && height_ > 0 && !prepared_.missing().empty();
}

void PicturePreparer::awaitRelease(std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [this] { return !decoding_ || life_->aborting(); });
}

FramePtr PicturePreparer::awaitPicture(std::int64_t slot, int height, double fps, const std::function<bool()>& current)
{
    std::unique_lock lock(mutex_);
    const auto onItsWay = [&] {
        return passing_ && std::find(passGroup_.begin(), passGroup_.end(), slot) != passGroup_.end()
            && prepared_.isWanted(slot) && !prepared_.has(slot, height) && !life_->aborting() && current();
    };
    // A pass starved by a busy machine is not waited for: once it falls behind the pictures'
    // own pace, the media thread decodes the picture itself.
    const std::int64_t pace = std::max<std::int64_t>(1, std::llround(fps * std::chrono::duration<double>(kPatience).count()));
    while (onItsWay()) {
        const std::int64_t before = progress_.load();
        if (changed_.wait_for(lock, kPatience, [&] { return !onItsWay(); }))
            break;
        if (progress_.load() - before < pace)
            break;
    }
    return prepared_.find(slot, height);
}

void PicturePreparer::wake()
{
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

void PicturePreparer::loop(FileId fileId)
{
    std::unique_ptr<MediaReader> reader;
    for (bool first = true;; first = false) {
        passOver(first);
        std::vector<std::int64_t> missing;
        const Next next = waitForWork(first, reader != nullptr, &missing);
        if (next == Next::End)
            break;
        if (next == Next::LetGo)
            letGo(reader);
        else
            makePass(reader, missing, fileId);
    }
    reader.reset();
    {
        std::lock_guard lock(mutex_);
        decoding_ = false;
        passing_ = false;
    }
    changed_.notify_all();
}

// Between passes: says so to whoever waits for it (the media thread for the decoder or for
// idleness, the search for the end of the first pass).
void PicturePreparer::passOver(bool first)
{
    bool firstOver = !first;
    {
        std::lock_guard lock(mutex_);
        passing_ = false;
        firstOver = firstOver || prepared_.missing().empty();
    }
    changed_.notify_all();
    if (firstOver)
        turns_->setFirstPassDone();
    turns_->wakeAll();
}

PicturePreparer::Next PicturePreparer::waitForWork(bool first, bool haveReader, std::vector<std::int64_t>* missing)
{
    std::unique_lock lock(mutex_);
    const auto work = [&] { return workLocked() && turns_->preparerMayStart(first); };
    changed_.wait(lock, [&] {
        return life_->aborting() || work() || decoding_ || ((haveReader || first) && prepared_.wanted().empty());
    });
    if (life_->aborting())
        return Next::End;
    if (!work())
        return Next::LetGo;
    *missing = prepared_.missing();
    passing_ = true;
    decoding_ = true;
    passGroup_.clear();
    return Next::Pass;
}

// Nothing to do now: the decoder goes, and the reader too unless the device stands still and
// will want more.
void PicturePreparer::letGo(std::unique_ptr<MediaReader>& reader)
{
    bool standingStill = false;
    {
        std::lock_guard lock(mutex_);
        standingStill = reader && !prepared_.wanted().empty();
    }
    if (standingStill)
        reader->releaseDecoding();
    else
        reader.reset();
    releaseFreedMemory();
    std::lock_guard lock(mutex_);
    decoding_ = false;
}

// One pass for the likeliest missing picture and every other one that starts from the same
// keyframe.
void PicturePreparer::makePass(std::unique_ptr<MediaReader>& reader, const std::vector<std::int64_t>& missing,
                               FileId fileId)
{
    if (!reader) {
        MediaError error;
        reader = MediaReader::open(path_, life_->abortFlag(), &error);
        // The name may have been given to another file since the open.
        if (reader && reader->fileId() != fileId)
            reader.reset();
        if (reader)
            reader->openFinished();
    }
    bool spoilt = !reader;
    if (reader) {
        const std::int64_t start = reader->decodeStartFor(missing.front());
        std::vector<std::int64_t> group;
        for (std::int64_t slot : missing) {
            if (reader->decodeStartFor(slot) == start)
                group.push_back(slot);
        }
        std::sort(group.begin(), group.end());
        {
            std::lock_guard lock(mutex_);
            passGroup_ = group;
        }
        spoilt = !pass(*reader, group);
    }
    if (spoilt)
        qCDebug(lcMedia, "preparing: gave up on slot %lld (%s)", static_cast<long long>(missing.front()),
                reader ? "not decodable" : "the file could not be opened again");
    std::lock_guard lock(mutex_);
    // What could not be decoded is not waited for again (a file that stopped decoding).
    if (spoilt)
        prepared_.abandon(reader ? std::vector<std::int64_t>{missing.front()} : missing);
    if (!reader)
        broken_ = true;
    decoding_ = reader != nullptr;
    passGroup_.clear();
}

// Decodes from the keyframe before the first slot of `group` (ascending) to its last, keeping
// the picture each slot shows. False when the first could not be decoded.
bool PicturePreparer::pass(MediaReader& reader, const std::vector<std::int64_t>& group)
{
    std::size_t next = 0;
    bool stopped = false;
    const auto cancelled = [&] {
        seam::prepareStall();
        progress_.fetch_add(1);
        std::lock_guard lock(mutex_);
        const auto unwanted = [&] {
            return std::none_of(group.begin() + static_cast<std::ptrdiff_t>(next), group.end(),
                                [this](std::int64_t slot) { return prepared_.isWanted(slot); });
        };
        // A request of the user's that the media thread decodes itself, or the search for the
        // last picture, takes the decoder's turn, and so does a pass no longer wanted: the pass
        // ends at once and its decoder goes, so that two decoders are not at their largest at
        // once. A press whose picture this pass makes waits for it instead (awaitPicture), so
        // what ends here is work for other moves, made again when the turn comes back.
        stopped = stopped || life_->aborting() || unwanted() || turns_->preparerMustStop();
        return stopped;
    };
    FramePtr best;
    std::int64_t bestSlot = 0;
    if (!reader.seekExact(group.front(), &best, &bestSlot, cancelled))
        return stopped;
    publish(reader, best.get(), group.front());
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
        publish(reader, best.get(), slot);
    }
    return true;
}

void PicturePreparer::publish(MediaReader& reader, const AVFrame* frame, std::int64_t slot)
{
    int height = 0;
    {
        std::lock_guard lock(mutex_);
        height = height_;
    }
    FramePtr picture = reader.keep(frame, height);
    {
        std::lock_guard lock(mutex_);
        if (!picture)
            prepared_.abandon({slot});  // no memory for it: not to be tried again and again
        else if (height == height_)
            prepared_.put(slot, std::move(picture), height);
    }
    changed_.notify_all();
}

}  // namespace media
