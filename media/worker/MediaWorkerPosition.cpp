// The media thread's positioning: exact positions on request, prepared pictures shown at
// once, the play reader let go while the device stands still and positioned again after, and
// the untimed run.
#include "worker/MediaWorker.h"

#include "audio/AudioOutput.h"
#include "ffmpeg/MediaReader.h"
#include "worker/BackgroundTurns.h"
#include "worker/LastPictureSearch.h"
#include "worker/MemoryRelease.h"
#include "worker/PicturePreparer.h"
#include "worker/WorkerLife.h"
#include "worker/WorkerSeam.h"

namespace media {

// Pictures and sound decoded for where the device stood before.
void MediaWorker::dropQueued()
{
    passedOver_.reset();
    {
        std::lock_guard lock(mutex_);
        pictures_.clear();
    }
    soundPending_.clear();
    soundOffset_ = 0;
    if (sound_)
        sound_->flush();
}

// A prepared picture answers the positioning at once, or as soon as the pass making it is
// done; the play reader follows later.
bool MediaWorker::showPrepared(std::uint64_t serial, std::int64_t slot)
{
    const MediaInfo& info = reader_->info();
    if (!info.hasVideo || slot >= info.length - 1)
        return false;
    const int height = displayHeight_.load();
    const FramePtr kept = preparer_->awaitPicture(slot, height, info.fps,
                                                  [this, serial] { return newestSerial_.load() == serial; });
    if (!kept)
        return false;
    QImage picture = reader_->convert(kept.get(), height);
    if (picture.isNull())
        return false;
    {
        std::lock_guard lock(mutex_);
        if (newestSerial_.load() != serial)
            return false;
        deferredPending_ = true;
        deferredSerial_ = serial;
        deferredSlot_ = slot;
    }
    dropQueued();
    videoEnded_ = true;
    soundEnded_ = true;
    producing_ = serial;
    setStarved(false);
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::Positioned;
    message.serial = serial;
    message.slot = slot;
    message.picture = picture;
    message.prepared = true;
    post(std::move(message));
    return true;
}

// The device stands still at `slot`: while the background works, the play decoder is let go
// and positioned again afterwards, so that the device holds one decoder, not two.
void MediaWorker::yieldPlayReader(std::uint64_t serial, std::int64_t slot)
{
    bool behind = false;  // a prepared picture was shown: the play reader is elsewhere
    {
        std::lock_guard lock(mutex_);
        // A newer request positions the play reader anew, and its own standing still yields.
        if (newestSerial_.load() != serial || seekRequested_ || untimedRequested_)
            return;
        behind = deferredPending_;
    }
    // Not whether the preparing can start yet: the window's height may follow this request.
    const bool work = reader_->info().hasVideo && preparer_->wantsPictures();
    if (playHeld_ && !behind && !work) {
        postPlayReady(serial);
    } else {
        if (playHeld_) {
            dropQueued();
            reader_->releaseDecoding();
            playHeld_ = false;
            videoEnded_ = true;
            soundEnded_ = true;
            setStarved(false);
            releaseFreedMemory();
        }
        std::lock_guard lock(mutex_);
        deferredPending_ = true;
        deferredSerial_ = serial;
        deferredSlot_ = slot;
    }
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        again = yieldRequested_;
    }
    if (!again)
        turns_->setPlayYielding(false);
}

// The background goes first: its pictures answer the next press, the play reader only a play.
void MediaWorker::positionWhenIdle(std::unique_lock<std::mutex>& lock)
{
    if (!preparer_->idle() || turns_->searchPending()) {
        wake_.wait(lock);
        return;
    }
    lock.unlock();
    positionDeferred();
}

void MediaWorker::postPlayReady(std::uint64_t serial)
{
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::PlayReady;
    message.serial = serial;
    post(std::move(message));
}

void MediaWorker::positionDeferred()
{
    std::uint64_t serial = 0;
    std::int64_t slot = 0;
    {
        std::lock_guard lock(mutex_);
        if (!deferredPending_)
            return;
        deferredPending_ = false;
        if (deferredSerial_ != newestSerial_.load())
            return;
        serial = deferredSerial_;
        slot = deferredSlot_;
    }
    if (position(serial, slot, false))
        postPlayReady(serial);
}

// True when the play reader stands at `slot`.
bool MediaWorker::position(std::uint64_t serial, std::int64_t slot, bool announce)
{
    dropQueued();
    videoEnded_ = false;
    soundEnded_ = !sound_;
    producing_ = serial;
    seam::workerStall();
    setStarved(false);
    const MediaInfo& info = reader_->info();
    std::int64_t target = slot;
    if (info.hasVideo && target >= info.length)
        target = info.length - 1;
    if (info.hasVideo) {
        const bool end = target >= info.length - 1;
        // Going to the end waits for the search, which decodes meanwhile: the play decoder,
        // about to be positioned anew anyway, goes first rather than sit beside the search's.
        if (end && turns_->searchPending()) {
            reader_->releaseDecoding();
            playHeld_ = false;
        }
        adoptLastPicture(serial, end);
    }
    FramePtr shown;
    std::int64_t at = 0;
    playHeld_ = true;
    const bool done = reader_->seekExact(target, &shown, &at, [this, serial] {
        return life_->aborting() || newestSerial_.load() != serial;
    });
    if (!done) {
        if (life_->aborting() || newestSerial_.load() != serial)
            return false;
        videoEnded_ = true;
        soundEnded_ = true;
        if (!announce)
            return false;
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::Failed;
        message.serial = serial;
        message.error = reader_->error();
        post(std::move(message));
        return false;
    }
    lastSlot_ = at;
    if (!announce)
        return true;
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::Positioned;
    message.serial = serial;
    message.slot = at;
    // At the window's size, as prepared and played pictures are: the picture shown keeps no
    // more than the window can show.
    if (info.hasVideo)
        message.picture = reader_->convert(shown.get(), displayHeight_.load());
    post(std::move(message));
    return true;
}

void MediaWorker::untimed(std::uint64_t serial)
{
    const bool hadSound = reader_->audioEnabled();
    reader_->setAudioEnabled(false);
    std::int64_t converted = 0;
    if (reader_->info().hasVideo && !videoEnded_) {
        while (!life_->aborting() && newestSerial_.load() == serial) {
            if (reader_->next(true, false) != MediaReader::Event::Video)
                break;
            FramePtr frame = reader_->takeVideoFrame();
            const QImage picture = reader_->convert(frame.get());
            if (!picture.isNull())
                ++converted;
        }
    }
    videoEnded_ = true;
    soundEnded_ = true;
    if (hadSound)
        reader_->setAudioEnabled(true);
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::UntimedDone;
    message.serial = serial;
    message.slot = converted;
    post(std::move(message));
}

// Going to the end while the search for the last picture is on its way waits for it:
// decoding the same pictures here as well would only halve the speed of both.
void MediaWorker::adoptLastPicture(std::uint64_t serial, bool wait)
{
    FramePtr picture;
    std::int64_t slot = 0;
    const auto current = [this, serial] { return newestSerial_.load() == serial; };
    if (search_->adopt(wait, reader_->info().fps, current, &picture, &slot))
        reader_->setFinalPicture(std::move(picture), slot);
}

}  // namespace media
