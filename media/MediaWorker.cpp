#include "MediaWorker.h"

#include "AudioOutput.h"
#include "PlayClock.h"
#include "WorkerSeam.h"

#include <cmath>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>

namespace media {

namespace {
constexpr std::size_t kPictureQueue = 3;
// Against the play threads' 0: about a tenth of their share of a busy core.
constexpr int kTailNice = 10;
// A seek to the end waits for the tail thread only while it keeps up with the pictures' own
// pace, judged over this long.
constexpr auto kTailPatience = std::chrono::milliseconds(500);
}

QEvent::Type MediaWorker::wakeEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

MediaWorker::MediaWorker(std::string path, QObject* wakeTarget, PlayClock* clock, std::string soundName, bool sound)
    : path_(std::move(path)),
      target_(wakeTarget),
      clock_(clock),
      soundName_(std::move(soundName)),
      soundWanted_(sound)
{
}

void MediaWorker::start()
{
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    seam::workerThreadStarted();
    thread_ = std::thread([self = shared_from_this()] {
        self->run();
        self->threadEnded();
    });
}

void MediaWorker::threadEnded()
{
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    finishedSignal_.notify_all();
    seam::workerThreadFinished();
}

bool MediaWorker::stop(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    abort_.store(true);
    target_ = nullptr;
    clock_ = nullptr;
    wake_.notify_all();
    const bool ended = finishedSignal_.wait_until(lock, deadline, [this] { return running_ == 0; });
    lock.unlock();
    if (!thread_.joinable())
        return ended;
    if (ended)
        thread_.join();
    else
        thread_.detach();  // it holds its own share of this worker
    return ended;
}

MediaWorker::~MediaWorker()
{
    // After stop() the thread was joined or let go. Without stop() this runs on the media
    // thread itself, whose share was the last, and it cannot join itself.
    if (thread_.joinable())
        thread_.detach();
}

void MediaWorker::setDisplayHeight(int height)
{
    {
        std::lock_guard lock(mutex_);
        displayHeight_.store(height);
    }
    wake_.notify_all();
}

void MediaWorker::seek(std::uint64_t serial, std::int64_t slot)
{
    {
        std::lock_guard lock(mutex_);
        seekRequested_ = true;
        seekSerial_ = serial;
        seekSlot_ = slot;
        newestSerial_.store(serial);
        pictures_.clear();
    }
    wake_.notify_all();
}

void MediaWorker::runUntimed(std::uint64_t serial)
{
    {
        std::lock_guard lock(mutex_);
        untimedRequested_ = true;
        untimedSerial_ = serial;
        newestSerial_.store(serial);
        pictures_.clear();
    }
    wake_.notify_all();
}

std::vector<WorkerMessage> MediaWorker::takeMessages()
{
    std::lock_guard lock(mutex_);
    std::vector<WorkerMessage> taken;
    taken.swap(mailbox_);
    return taken;
}

bool MediaWorker::waitForMessage(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return mailboxSignal_.wait_until(lock, deadline, [this] { return !mailbox_.empty(); });
}

bool MediaWorker::peek(std::size_t at, Picture* picture)
{
    std::lock_guard lock(mutex_);
    if (at >= pictures_.size())
        return false;
    *picture = pictures_[at];
    return true;
}

void MediaWorker::pop()
{
    {
        std::lock_guard lock(mutex_);
        if (!pictures_.empty())
            pictures_.pop_front();
    }
    wake_.notify_all();
}

bool MediaWorker::waitForSoundDecision(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return mailboxSignal_.wait_until(lock, deadline, [this] { return soundDecided_; });
}

std::chrono::steady_clock::duration MediaWorker::videoStarvedFor() const
{
    const std::int64_t since = starvedSinceNs_.load();
    if (since == 0)
        return {};
    const std::chrono::steady_clock::time_point start{std::chrono::nanoseconds(since)};
    return std::max(std::chrono::steady_clock::duration{}, std::chrono::steady_clock::now() - start);
}

void MediaWorker::setStarved(bool starved)
{
    if (!starved) {
        starvedSinceNs_.store(0);
        return;
    }
    if (starvedSinceNs_.load() != 0)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    starvedSinceNs_.store(std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

AudioOutput* MediaWorker::sound() const
{
    std::lock_guard lock(mutex_);
    return soundPublished_;
}

void MediaWorker::post(WorkerMessage message)
{
    {
        std::lock_guard lock(mutex_);
        const bool wasEmpty = mailbox_.empty();
        mailbox_.push_back(std::move(message));
        // The device clears the target (under this lock) in stop(), before it goes.
        if (wasEmpty && target_)
            QCoreApplication::postEvent(target_, new QEvent(wakeEventType()));
    }
    mailboxSignal_.notify_all();
}

void MediaWorker::run()
{
    MediaError error;
    seam::workerStall();
    reader_ = MediaReader::open(path_, &abort_, &error);
    auto decideSound = [this](AudioOutput* output) {
        {
            std::lock_guard lock(mutex_);
            soundDecided_ = true;
            soundPublished_ = output;
        }
        mailboxSignal_.notify_all();
    };
    auto refuse = [&](MediaError why) {
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::OpenFailed;
        message.error = std::move(why);
        decideSound(nullptr);
        post(std::move(message));
        reader_.reset();
    };
    if (!reader_)
        return refuse(error);

    const MediaInfo info = reader_->info();
    {
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::Probed;
        message.info = info;
        post(std::move(message));
    }
    FramePtr shown;
    std::int64_t at = 0;
    // The quick first picture leaves the play decoder to be positioned after the open.
    const bool quick = info.hasVideo && reader_->firstPicture(&shown);
    if (!quick && !reader_->seekExact(0, &shown, &at, [this] { return abort_.load(); })) {
        error = reader_->error();
        if (!error)
            error = {abort_.load() ? MediaErrorKind::Timeout : MediaErrorKind::Damaged, {}};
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
    {
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::Opened;
        message.info = info;
        message.picture = picture;
        message.slot = at;
        post(std::move(message));
    }
    bool tail = info.hasVideo && info.length > 1;
    if (tail) {
        std::lock_guard lock(mutex_);
        tail = !abort_.load();
        tailRunning_ = tail;
        running_ += tail ? 1 : 0;
    }
    if (tail) {
        seam::workerThreadStarted();
        std::thread([self = shared_from_this(), last = info.length - 1, id = reader_->fileId()] {
            self->decodeTail(last, id);
            self->threadEnded();
        }).detach();
    }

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
    decideSound(sound_.get());
    if ((quick || sound_) && info.hasVideo && newestSerial_.load() == 0)
        position(0, 0, false);  // positions the play decoder, and collects the sound from the start

    for (;;) {
        std::unique_lock lock(mutex_);
        if (abort_.load())
            break;
        if (seekRequested_) {
            seekRequested_ = false;
            const std::uint64_t serial = seekSerial_;
            const std::int64_t slot = seekSlot_;
            lock.unlock();
            position(serial, slot, true);
            continue;
        }
        if (untimedRequested_) {
            untimedRequested_ = false;
            const std::uint64_t serial = untimedSerial_;
            lock.unlock();
            untimed(serial);
            continue;
        }
        // Pictures are decoded ahead only once the window's size is known, so none of them
        // is converted at a size the window will not show.
        const bool wantVideo = info.hasVideo && !videoEnded_ && pictures_.size() < kPictureQueue
            && displayHeight_.load() > 0;
        lock.unlock();
        setStarved(wantVideo);

        bool wantSound = false;
        const bool soundActive = sound_ && !soundEnded_;
        if (soundActive) {
            writeSound();
            wantSound = soundOffset_ >= soundPending_.size() && sound_->writableFrames() > 0;
        }
        if (!wantVideo && !wantSound) {
            lock.lock();
            if (abort_.load() || seekRequested_ || untimedRequested_)
                continue;
            if (info.hasVideo && !videoEnded_ && pictures_.size() < kPictureQueue && displayHeight_.load() > 0)
                continue;
            // The sound ring holds half a second: topping it up a few times that often
            // is plenty, and every wake-up costs a context switch.
            if (soundActive)
                wake_.wait_for(lock, std::chrono::milliseconds(40));
            else
                wake_.wait(lock);
            continue;
        }

        const MediaReader::Event event = reader_->next(wantVideo, wantSound);
        switch (event) {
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
        case MediaReader::Event::Failed: {
            WorkerMessage message;
            message.kind = WorkerMessage::Kind::Failed;
            message.serial = producing_;
            message.error = reader_->error();
            post(std::move(message));
            videoEnded_ = true;
            setStarved(false);
            if (sound_ && !soundEnded_)
                sound_->setEndOfStream();
            soundEnded_ = true;
            break;
        }
        case MediaReader::Event::Idle: {
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(5));
            break;
        }
        }
        if (info.hasVideo && !videoEnded_ && reader_->videoFinished())
            videoFinished(info);
        if (sound_ && !soundEnded_ && reader_->audioFinished() && soundOffset_ >= soundPending_.size()) {
            soundEnded_ = true;
            sound_->setEndOfStream();
        }
    }

    {
        std::lock_guard lock(mutex_);
        soundPublished_ = nullptr;
        pictures_.clear();
    }
    reader_.reset();
    sound_.reset();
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
        if (sound_ && !soundEnded_)
            sound_->setEndOfStream();
        soundEnded_ = true;
    }
    post(std::move(message));
}

void MediaWorker::position(std::uint64_t serial, std::int64_t slot, bool announce)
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
    videoEnded_ = false;
    soundEnded_ = !sound_;
    producing_ = serial;
    seam::workerStall();
    setStarved(false);
    const MediaInfo& info = reader_->info();
    std::int64_t target = slot;
    if (info.hasVideo && target >= info.length)
        target = info.length - 1;
    if (info.hasVideo)
        adoptTail(serial, target >= info.length - 1);
    FramePtr shown;
    std::int64_t at = 0;
    const bool done = reader_->seekExact(target, &shown, &at, [this, serial] {
        return abort_.load() || newestSerial_.load() != serial;
    });
    if (!done) {
        if (abort_.load() || newestSerial_.load() != serial)
            return;
        videoEnded_ = true;
        soundEnded_ = true;
        if (!announce)
            return;
        WorkerMessage message;
        message.kind = WorkerMessage::Kind::Failed;
        message.serial = serial;
        message.error = reader_->error();
        post(std::move(message));
        return;
    }
    lastSlot_ = at;
    if (!announce)
        return;
    WorkerMessage message;
    message.kind = WorkerMessage::Kind::Positioned;
    message.serial = serial;
    message.slot = at;
    if (info.hasVideo)
        message.picture = reader_->convert(shown.get());
    post(std::move(message));
}

void MediaWorker::decodeTail(std::int64_t lastSlot, std::pair<std::uint64_t, std::uint64_t> fileId)
{
    // Spare time only: the picture on screen and the sound come first. The decoder's own
    // threads, started from here, inherit this.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kTailNice);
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
        tailPicture_ = std::move(picture);
        tailSlot_ = slot;
    }
    wake_.notify_all();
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

void MediaWorker::untimed(std::uint64_t serial)
{
    const bool hadSound = reader_->audioEnabled();
    reader_->setAudioEnabled(false);
    std::int64_t converted = 0;
    if (reader_->info().hasVideo && !videoEnded_) {
        while (!abort_.load() && newestSerial_.load() == serial) {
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
