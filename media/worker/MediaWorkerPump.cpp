// The media thread's work: opening the file, choosing the sound output, and then one pump
// step at a time (requests first, then pictures and sound as far as there is room for them).
#include "worker/MediaWorker.h"

#include "audio/AudioOutput.h"
#include "ffmpeg/MediaReader.h"
#include "device/PlayClock.h"
#include "worker/BackgroundTurns.h"
#include "worker/LastPictureSearch.h"
#include "worker/MemoryRelease.h"
#include "worker/PicturePreparer.h"
#include "worker/PreparedPictures.h"
#include "worker/WorkerLife.h"
#include "worker/WorkerSeam.h"

#include <cmath>

namespace media {

namespace {
constexpr std::size_t kPictureQueue = 3;
// How long a play waits for the preparing thread to let its decoder go, and a positioning,
// which the user watches more closely.
constexpr auto kPreparerRelease = std::chrono::milliseconds(150);
constexpr auto kPreparerReleaseForPress = std::chrono::milliseconds(50);
// The sound ring holds half a second: topping it up a few times that often is plenty, and
// every wake-up costs a context switch.
constexpr auto kSoundTopUp = std::chrono::milliseconds(40);
// How long to let the decoders catch up when the demuxer holds more than they take.
constexpr auto kBacklogPause = std::chrono::milliseconds(5);
}

void MediaWorker::run()
{
    seam::workerStall();
    bool quick = false;
    if (!openFile(&quick))
        return;
    const MediaInfo info = reader_->info();
    // The bar steps by a tenth of the length until it says otherwise.
    if (info.hasVideo && info.length > 1) {
        const std::int64_t step = std::max<std::int64_t>(1, info.length / 10);
        preparer_->want(PreparedPictures::targetsAround(0, step, info.length));
        search_->begin(info.length - 1, reader_->fileId(), PreparedPictures::targetsAround(info.length, step, info.length));
        preparer_->begin(reader_->fileId());
    }
    chooseSoundOutput(info);
    if ((quick || sound_) && info.hasVideo && newestSerial_.load() == 0)
        position(0, 0, false);  // positions the play decoder, and collects the sound from the start

    while (pumpOnce(info)) {
    }

    {
        std::lock_guard lock(mutex_);
        soundPublished_ = nullptr;
        pictures_.clear();
    }
    reader_.reset();
    playHeld_ = false;
    sound_.reset();
}

// Opens the file and posts what it holds and its first picture. `quick`: the first picture
// came from a one-off decoder and left the play decoder to be positioned after the open.
bool MediaWorker::openFile(bool* quick)
{
    MediaError error;
    reader_ = MediaReader::open(path_, life_->abortFlag(), &error);
    if (!reader_)
        return refuse(error);

    const MediaInfo info = reader_->info();
    {
        // Before the device hears of the open, which may ask for prepared pictures at once.
        std::lock_guard lock(mutex_);
        length_ = info.length;
    }
    {
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::Probed;
        message.info = info;
        post(std::move(message));
    }
    FramePtr shown;
    std::int64_t at = 0;
    *quick = info.hasVideo && reader_->firstPicture(&shown);
    if (!*quick && !reader_->seekExact(0, &shown, &at, [this] { return life_->aborting(); })) {
        error = reader_->error();
        if (!error)
            error = {life_->aborting() ? MediaErrorKind::Timeout : MediaErrorKind::Damaged, {}};
        return refuse(error);
    }
    QImage picture;
    if (info.hasVideo) {
        picture = reader_->convert(shown.get());
        if (picture.isNull())
            return refuse({MediaErrorKind::Damaged, {}});
    }
    shown.reset();
    reader_->openFinished();
    playHeld_ = true;
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::Opened;
    message.info = info;
    message.picture = picture;
    message.slot = at;
    post(std::move(message));
    return true;
}

bool MediaWorker::refuse(MediaError why)
{
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::OpenFailed;
    message.error = std::move(why);
    publishSound(nullptr);
    post(std::move(message));
    reader_.reset();
    return false;
}

void MediaWorker::publishSound(AudioOutput* output)
{
    {
        std::lock_guard lock(mutex_);
        soundDecided_ = true;
        soundPublished_ = output;
    }
    mailboxSignal_.notify_all();
}

void MediaWorker::chooseSoundOutput(const MediaInfo& info)
{
    const AudioOutput::Format format{info.sampleRate, info.channels};
    if (info.hasAudio && soundWanted_) {
        sound_ = AudioOutput::create(format, soundName_);
        // Without a server a video device saves the sound decoding and runs on the system clock.
        if (sound_ && !sound_->isReal() && info.hasVideo)
            sound_.reset();
    }
    if (info.hasAudio && !info.hasVideo && !sound_)
        sound_ = AudioOutput::createNull(format);  // a sound-only device keeps time by its sound
    reader_->setAudioEnabled(sound_ != nullptr);
    soundEnded_ = !sound_;
    publishSound(sound_.get());
}

// Pictures are decoded ahead only once the window's size is known, so none of them is
// converted at a size the window will not show. Called with mutex_ held.
bool MediaWorker::wantsVideo(const MediaInfo& info) const
{
    return info.hasVideo && !videoEnded_ && pictures_.size() < kPictureQueue && displayHeight_.load() > 0;
}

MediaWorker::Busy::Busy(BackgroundTurns& turns) : turns_(turns) { turns_.setMediaBusy(true); }

MediaWorker::Busy::~Busy() { turns_.setMediaBusy(false); }

// False once the worker is to end.
bool MediaWorker::pumpOnce(const MediaInfo& info)
{
    std::unique_lock lock(mutex_);
    if (life_->aborting())
        return false;
    if (!serveRequest(lock))
        pumpMedia(info, lock);
    return true;
}

// Requests come first: a positioning, an untimed run, a device standing still, and the play
// reader following the device. False when there was none; the lock is then still held.
bool MediaWorker::serveRequest(std::unique_lock<std::mutex>& lock)
{
    if (seekRequested_) {
        seekRequested_ = false;
        const std::uint64_t serial = seekSerial_;
        const std::int64_t slot = seekSlot_;
        const bool mayUsePrepared = seekMayUsePrepared_;
        lock.unlock();
        if (!mayUsePrepared || !showPrepared(serial, slot)) {
            const Busy busy(*turns_);
            // The preparing decoder is let go before this one fills its own, rather than both at
            // their largest at once. Bounded: a preparing thread starved by a busy machine does
            // not hold the user's request up.
            preparer_->awaitRelease(mayUsePrepared ? kPreparerReleaseForPress : kPreparerRelease);
            position(serial, slot, true);
        }
        return true;
    }
    if (untimedRequested_) {
        untimedRequested_ = false;
        const std::uint64_t serial = untimedSerial_;
        const std::int64_t from = untimedFrom_;
        // The play reader may be anywhere: left behind by a prepared picture, let go while the
        // device stood still, or ahead by the pictures it queued. The run starts where the
        // device stands.
        deferredPending_ = false;
        lock.unlock();
        const Busy busy(*turns_);
        preparer_->awaitRelease(kPreparerRelease);
        position(serial, from, false);  // on failure it ends the video: the run finds nothing
        untimed(serial);
        return true;
    }
    if (yieldRequested_) {
        yieldRequested_ = false;
        const std::uint64_t serial = yieldSerial_;
        const std::int64_t slot = yieldSlot_;
        lock.unlock();
        yieldPlayReader(serial, slot);
        return true;
    }
    if (deferredPending_) {
        positionWhenIdle(lock);
        return true;
    }
    return false;
}

// Pictures and sound, as far as there is room for them; waits when there is none.
void MediaWorker::pumpMedia(const MediaInfo& info, std::unique_lock<std::mutex>& lock)
{
    const bool wantVideo = wantsVideo(info);
    // Once the play's pictures are queued, what standing still left in the heap (the
    // positioning decodes, the preparing thread's frames) goes back to the system, once per play.
    const bool refilled = trimAfterRefill_ && info.hasVideo && pictures_.size() >= kPictureQueue;
    if (refilled)
        trimAfterRefill_ = false;
    lock.unlock();
    setStarved(wantVideo);
    if (refilled)
        releaseFreedMemory();

    bool wantSound = false;
    const bool soundActive = sound_ && !soundEnded_;
    if (soundActive) {
        writeSound();
        wantSound = soundOffset_ >= soundPending_.size() && sound_->writableFrames() > 0;
    }
    if (!wantVideo && !wantSound) {
        lock.lock();
        if (life_->aborting() || seekRequested_ || untimedRequested_ || yieldRequested_ || wantsVideo(info))
            return;
        if (soundActive)
            wake_.wait_for(lock, kSoundTopUp);
        else
            wake_.wait(lock);
        return;
    }

    switch (reader_->next(wantVideo, wantSound)) {
    case MediaReader::Event::Video:
        produceVideo();
        break;
    case MediaReader::Event::Audio: {
        const auto& samples = reader_->audioSamples();
        const std::size_t count = reader_->audioFrames() * static_cast<std::size_t>(info.channels);
        soundPending_.assign(samples.end() - static_cast<std::ptrdiff_t>(count), samples.end());
        soundOffset_ = 0;
        writeSound();
        break;
    }
    case MediaReader::Event::End:
        break;
    case MediaReader::Event::Failed:
        readFailed();
        break;
    case MediaReader::Event::Idle:
        lock.lock();
        wake_.wait_for(lock, kBacklogPause);
        lock.unlock();
        break;
    }
    if (info.hasVideo && !videoEnded_ && reader_->videoFinished())
        videoFinished(info);
    if (sound_ && !soundEnded_ && reader_->audioFinished() && soundOffset_ >= soundPending_.size())
        endSound();
}

void MediaWorker::readFailed()
{
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::Failed;
    message.serial = producing_;
    message.error = reader_->error();
    post(std::move(message));
    videoEnded_ = true;
    setStarved(false);
    endSound();
}

void MediaWorker::endSound()
{
    if (sound_ && !soundEnded_)
        sound_->setEndOfStream();
    soundEnded_ = true;
}

void MediaWorker::videoFinished(const MediaInfo& info)
{
    // The play ends on the file's last picture even when a busy machine made it late.
    if (passedOver_) {
        droppedEarly_.fetch_sub(1);
        queuePicture(passedOver_.get(), passedOverSlot_);
        passedOver_.reset();
    }
    videoEnded_ = true;
    setStarved(false);
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::VideoEnded;
    message.serial = producing_;
    // Pictures that stop short of the length because the file was rewritten under us, or
    // because a second's worth of data at the end would not decode, did not reach an end:
    // the rest of the play would only hold the last good picture.
    const bool spoilt = reader_->fruitlessPackets() >= std::max<std::int64_t>(1, std::llround(info.fps));
    if (lastSlot_ < info.length - 1 && (spoilt || reader_->fileChanged())) {
        message.kind = WorkerMessage::Kind::Failed;
        message.error = {MediaErrorKind::ReadFailed, spoilt ? "the pictures stopped decoding" : "the file changed while it played"};
        endSound();
    }
    post(std::move(message));
}

void MediaWorker::produceVideo()
{
    FramePtr frame = reader_->takeVideoFrame();
    const std::int64_t slot = reader_->videoSlot();
    lastSlot_ = std::max(lastSlot_, slot);
    setStarved(false);
    const double fps = reader_->info().fps;
    double now = -1.0;
    {
        std::lock_guard lock(mutex_);
        if (clock_ && clock_->running())
            now = clock_->now();
    }
    // A picture already more than a frame late is not worth converting, unless it is the last.
    // Whether it is shows only later (a reordering decoder hands out its last pictures before
    // it reports the end), so the latest one passed over is kept until the next comes.
    if (now >= 0.0 && !reader_->videoFinished() && (slot + 1) / fps < now - 1.0 / fps) {
        droppedEarly_.fetch_add(1);
        passedOver_ = std::move(frame);
        passedOverSlot_ = slot;
        return;
    }
    passedOver_.reset();
    queuePicture(frame.get(), slot);
}

void MediaWorker::queuePicture(const AVFrame* frame, std::int64_t slot)
{
    QImage picture = reader_->convert(frame, displayHeight_.load());
    if (picture.isNull())
        return;
    std::lock_guard lock(mutex_);
    if (newestSerial_.load() != producing_)
        return;
    pictures_.push_back({std::move(picture), slot, producing_});
}

void MediaWorker::writeSound()
{
    if (!sound_)
        return;
    const std::size_t channels = static_cast<std::size_t>(reader_->info().channels);
    while (soundOffset_ < soundPending_.size()) {
        const std::size_t frames = (soundPending_.size() - soundOffset_) / channels;
        if (frames == 0) {
            soundOffset_ = soundPending_.size();
            break;
        }
        const std::size_t took = sound_->write(soundPending_.data() + soundOffset_, frames);
        if (took == 0)
            break;
        soundOffset_ += took * channels;
    }
}

}  // namespace media
