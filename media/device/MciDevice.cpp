#include "device/MciDevice.h"

#include "device/DeviceAnswers.h"
#include "device/ErrorCodeTable.h"
#include "device/MciDeviceLimits.h"
#include "MediaLog.h"
#include "worker/MediaWorker.h"
#include "window/VideoWindow.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace media {

MciDevice::MciDevice(MCIDEVICEID id, const std::string& path, bool sound) : id_(id), path_(path), notice_(id)
{
    presenter_.setSingleShot(true);
    presenter_.setTimerType(Qt::PreciseTimer);
    connect(&presenter_, &QTimer::timeout, this, [this] { presentDue(); });
    afterPlay_.setSingleShot(true);
    afterPlay_.setInterval(kPrepareAfterPlay);
    connect(&afterPlay_, &QTimer::timeout, this, [this] {
        // A positioning on its way prepares when it arrives.
        if (!playing() && mode_ != Mode::Seeking)
            prepareNextMoves();
    });
    const std::string soundName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    worker_ = std::make_shared<MediaWorker>(path, this, &clock_, soundName, sound);
    worker_->start();
}

MciDevice::~MciDevice() { shutDown(); }

void MciDevice::shutDown()
{
    presenter_.stop();
    afterPlay_.stop();
    clock_.stop();
    clock_.setAudio(nullptr, 0);
    // A worker that already let a wait run out is let go at once.
    if (worker_)
        worker_->stop(deadlineIn(stalled_ ? std::chrono::steady_clock::duration::zero() : kStopLimit));
    worker_.reset();
    delete window_.data();
}

MediaError MciDevice::openWait(std::chrono::steady_clock::duration limit, const QWidget* opener)
{
    if (!waitUntil([this] { return opened_ || openFailed_; }, deadlineIn(limit)))
        return {MediaErrorKind::Timeout, {}};
    if (openFailed_)
        return openError_;
    endSlot_ = info_.length;
    // The bar steps by a tenth of the length until a step says otherwise.
    stepGuess_ = std::max<std::int64_t>(1, info_.length / 10);
    prepareNextMoves();
    if (info_.hasVideo) {
        if (window_ && window_->nativeSize() != picture_.size())
            delete window_.data();  // the decoder found another size than the file's header
        makeWindow(picture_.size());
        window_->setPicture(picture_);
        connect(window_.data(), &VideoWindow::userClosed, this, [this] { userClosedWindow(); });
        connect(window_.data(), &VideoWindow::pictureHeightChanged, this, [this](int height) {
            // A window shrunk to nothing still takes pictures, or play would stall.
            if (worker_)
                worker_->setDisplayHeight(std::max(1, height));
        });
        worker_->setDisplayHeight(std::max(1, window_->height()));
        window_->present(opener);
    }
    return {};
}

void MciDevice::makeWindow(QSize picture)
{
    if (window_)
        return;
    const QString title = QFileInfo(QString::fromStdString(path_)).fileName();
    window_ = new VideoWindow(title, picture, info_.sampleAspect);
    window_->winId();
}

bool MciDevice::event(QEvent* event)
{
    if (event->type() == MediaWorker::wakeEventType()) {
        drain();
        return true;
    }
    return QObject::event(event);
}

void MciDevice::drain()
{
    if (!worker_)
        return;
    auto messages = worker_->takeMessages();
    if (!messages.empty())
        stalled_ = false;
    for (auto& message : messages)
        apply(message);
}

void MciDevice::apply(WorkerMessage& message)
{
    switch (message.kind) {
    case WorkerMessage::Kind::Probed:
        // The window's native side is made while the first picture is being decoded, so
        // only showing it is left for the end of the open.
        info_ = message.info;
        if (info_.hasVideo)
            makeWindow(QSize(info_.width, info_.height));
        return;
    case WorkerMessage::Kind::Opened:
        info_ = message.info;
        picture_ = message.picture;
        position_ = 0;
        opened_ = true;
        return;
    case WorkerMessage::Kind::OpenFailed:
        openError_ = message.error;
        openFailed_ = true;
        return;
    case WorkerMessage::Kind::Positioned:
        if (message.serial != serial_)
            return;
        // Catching up only brings the play reader to where the device stands: the picture
        // there is on screen already.
        if (!message.picture.isNull() && mode_ != Mode::CatchingUp && mode_ != Mode::PausedCatchingUp)
            showPicture(message.picture);
        playReady_ = !message.prepared;
        preparedShown_ += message.prepared ? 1 : 0;
        position_ = seekTarget_;
        arrived();
        return;
    case WorkerMessage::Kind::PlayReady:
        if (message.serial == serial_)
            playReady_ = true;
        return;
    case WorkerMessage::Kind::VideoEnded:
        if (message.serial != serial_)
            return;
        videoEnded_ = true;
        if (mode_ == Mode::Playing)
            rearm(0.0);
        return;
    case WorkerMessage::Kind::Failed:
        if (message.serial != serial_)
            return;
        qCDebug(lcMedia, "device %u: reading failed during play: error %u %s", unsigned(id_),
                unsigned(errorCode(message.error.kind)), message.error.detail.c_str());
        fail();
        return;
    case WorkerMessage::Kind::UntimedDone:
        if (message.serial != serial_)
            return;
        untimedDone_ = true;
        shown_ += message.slot;
        return;
    }
}

bool MciDevice::waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        drain();
        if (done())
            return true;
        if (stalled_ || !worker_)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            stalled_ = true;
            return false;
        }
        worker_->waitForMessage(deadline);
    }
}

bool MciDevice::settleSeeking(std::chrono::steady_clock::time_point deadline)
{
    return mode_ != Mode::Seeking || waitUntil([this] { return mode_ != Mode::Seeking; }, deadline);
}

void MciDevice::arrived()
{
    switch (mode_) {
    case Mode::Prerolling:
    case Mode::CatchingUp:
        mode_ = Mode::Playing;
        startPlayback(deadlineIn(kSoundDecisionLimit));
        return;
    case Mode::PausedCatchingUp:
        mode_ = Mode::Paused;
        return;
    case Mode::Seeking:
        stopWith(MCI_NOTIFY_SUCCESSFUL);
        prepareNextMoves();
        return;
    case Mode::Stopped:
    case Mode::Playing:
    case Mode::Paused:
        return;
    }
}

void MciDevice::stopWith(std::uint32_t notice)
{
    halt();
    mode_ = Mode::Stopped;
    notice_.settle(notice);
}

MCIERROR MciDevice::cutOffBehindStuckSeek(std::uint32_t flags, QObject* callback)
{
    // A command that ran into the wait cap is taken, as any other, and is owed its notice;
    // this one never started, since the media thread has not finished the seek before it.
    notice_.answerAtOnce(flags, callback, MCI_NOTIFY_ABORTED);
    return MCIERR_WAIT_TIMEOUT;
}

void MciDevice::acknowledge(std::uint32_t flags, QObject* callback)
{
    notice_.answerAtOnce(flags, callback, MCI_NOTIFY_SUCCESSFUL);
}

double MciDevice::secondsOf(std::int64_t position) const
{
    return info_.hasVideo ? double(position) / info_.fps : double(position) / 1000.0;
}

MCIERROR MciDevice::play(std::uint32_t flags, QObject* callback, std::uint32_t from, std::uint32_t to)
{
    const auto deadline = deadlineIn(kWaitLimit);
    if (!settleSeeking(deadline))
        return cutOffBehindStuckSeek(flags, callback);
    const std::int64_t length = info_.length;
    if (((flags & MCI_FROM) && from > length) || ((flags & MCI_TO) && to > length))
        return MCIERR_OUTOFRANGE;
    const std::int64_t start = (flags & MCI_FROM) ? std::int64_t(from) : position_;
    const std::int64_t end = (flags & MCI_TO) ? std::int64_t(to) : length;
    if (end < start)
        return MCIERR_OUTOFRANGE;
    // After a read failed, the media thread has nothing more queued from where the device
    // stands: a play starts by positioning it again, like a jump.
    // So does a play after a prepared picture was shown, until the media thread has caught up.
    const bool moved = (flags & MCI_FROM) && start != position_;
    const bool jump = moved || readBroke_ || !playReady_;

    // A play that only repeats the running one replaces its notice; anything else cuts it off.
    if (playing() && !jump && end == endSlot_)
        notice_.supersede(flags, callback);
    else
        notice_.interrupt(flags, callback);
    endSlot_ = end;

    if (start >= end) {
        stopWith(MCI_NOTIFY_SUCCESSFUL);
        // Positioned there, so the picture follows and a jump still on its way is dropped.
        if (end != position_)
            beginSeek(end, true);
        position_ = end;
        prepareNextMoves();
        return MCIERR_NO_ERROR;
    }
    presentWindow();
    afterPlay_.stop();
    worker_->stopPreparing();
    if (jump) {
        // Only catching up: to the user the device plays from where it stands, and a pause
        // before the first picture pauses it there.
        const bool catchUp = !moved && !readBroke_;
        halt();
        beginSeek(start, false);
        mode_ = catchUp ? Mode::CatchingUp : Mode::Prerolling;
    } else if (!playing()) {
        mode_ = Mode::Playing;
        startPlayback(deadline);
    }
    if (flags & MCI_WAIT)
        return waitWhilePlaying(deadline);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::stop(std::uint32_t flags, QObject* callback)
{
    // A seek that does not arrive in time is cut off like any other.
    settleSeeking(deadlineIn(kWaitLimit));
    const bool wasPlaying = playing();
    stopWith(MCI_NOTIFY_ABORTED);
    if (wasPlaying)
        prepareAfterPlay();
    else
        prepareNextMoves();
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::pause(std::uint32_t flags, QObject* callback)
{
    if (!settleSeeking(deadlineIn(kWaitLimit)))
        return cutOffBehindStuckSeek(flags, callback);
    switch (mode_) {
    case Mode::Prerolling:
        // Nothing of the jump has been shown: the play is cut off before it began.
        stopWith(MCI_NOTIFY_ABORTED);
        prepareNextMoves();
        break;
    case Mode::CatchingUp:
    case Mode::Playing:
        halt();
        mode_ = mode_ == Mode::CatchingUp ? Mode::PausedCatchingUp : Mode::Paused;
        notice_.settle(MCI_NOTIFY_ABORTED);
        prepareAfterPlay();
        break;
    case Mode::Stopped:
    case Mode::Seeking:
    case Mode::Paused:
    case Mode::PausedCatchingUp:
        break;
    }
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::resume(std::uint32_t flags, QObject* callback)
{
    if (playing()) {
        notice_.supersede(flags, callback);
        return MCIERR_NO_ERROR;
    }
    if (modeReported(mode_) != MCI_MODE_PAUSE)
        return MCIERR_NOT_PLAYING;
    notice_.interrupt(flags, callback);
    presentWindow();
    worker_->stopPreparing();
    const auto deadline = deadlineIn(kWaitLimit);
    if (mode_ == Mode::PausedCatchingUp) {
        mode_ = Mode::CatchingUp;  // the play starts when the play reader is there
    } else {
        mode_ = Mode::Playing;
        startPlayback(deadline);
    }
    if (flags & MCI_WAIT)
        return waitWhilePlaying(deadline);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::seek(std::uint32_t flags, QObject* callback, std::uint32_t to)
{
    std::int64_t target = 0;
    if (flags & MCI_SEEK_TO_START)
        target = 0;
    else if (flags & MCI_SEEK_TO_END)
        target = info_.length;
    else if (flags & MCI_TO)
        target = to;
    else
        return MCIERR_UNSUPPORTED_FUNCTION;
    if (target > info_.length)
        return MCIERR_OUTOFRANGE;
    return moveTo(target, flags, callback);
}

MCIERROR MciDevice::step(std::uint32_t flags, QObject* callback, std::uint32_t frames)
{
    if (!info_.hasVideo)
        return MCIERR_UNSUPPORTED_FUNCTION;
    const std::int64_t count = (flags & MCI_ANIM_STEP_FRAMES) ? std::int64_t(frames) : 1;
    if (count > 0)
        stepGuess_ = count;
    const std::int64_t from = mode_ == Mode::Seeking ? seekTarget_ : position_;
    const std::int64_t target = (flags & MCI_ANIM_STEP_REVERSE) ? std::max<std::int64_t>(0, from - count)
                                                                : std::min(info_.length, from + count);
    return moveTo(target, flags, callback);
}

MCIERROR MciDevice::moveTo(std::int64_t target, std::uint32_t flags, QObject* callback)
{
    halt();
    notice_.interrupt(flags, callback);
    beginSeek(target, true);
    mode_ = Mode::Seeking;
    presentWindow();
    if (!(flags & MCI_WAIT))
        return MCIERR_NO_ERROR;
    if (!waitUntil([this] { return mode_ != Mode::Seeking; }, deadlineIn(kWaitLimit)))
        return MCIERR_WAIT_TIMEOUT;
    return MCIERR_NO_ERROR;
}

void MciDevice::beginSeek(std::int64_t target, bool mayUsePrepared)
{
    afterPlay_.stop();
    ++serial_;
    readBroke_ = false;
    playReady_ = true;
    seekTarget_ = target;
    position_ = target;
    videoEnded_ = false;
    clockValid_ = false;
    worker_->seek(serial_, target, mayUsePrepared);
}

void MciDevice::prepareNextMoves()
{
    afterPlay_.stop();
    if (!worker_ || !info_.hasVideo || readBroke_)
        return;
    // Standing still, the media thread lets its decoder go while the next moves are prepared,
    // and says when its reader stands here again; a play before that positions it like a jump.
    playReady_ = false;
    worker_->prepareAround(serial_, position_, stepGuess_);
}

void MciDevice::prepareAfterPlay()
{
    if (worker_ && info_.hasVideo && !readBroke_)
        afterPlay_.start();
}

std::vector<std::int64_t> MciDevice::preparedSlots() const
{
    return worker_ ? worker_->preparedSlots() : std::vector<std::int64_t>{};
}

bool MciDevice::preparingDecoderOpen() const { return worker_ && worker_->preparingDecoderOpen(); }
bool MciDevice::playDecoderOpen() const { return worker_ && worker_->playDecoderOpen(); }

MCIERROR MciDevice::setTimeFormat(std::uint32_t flags, QObject* callback, std::uint32_t format)
{
    const std::uint32_t own = info_.hasVideo ? MCI_FORMAT_FRAMES : MCI_FORMAT_MILLISECONDS;
    if (format != own)
        return MCIERR_UNSUPPORTED_FUNCTION;
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

void MciDevice::close(std::uint32_t flags, QObject* callback)
{
    stopWith(MCI_NOTIFY_ABORTED);
    shutDown();
    acknowledge(flags, callback);
}

MCIERROR MciDevice::status(std::uint32_t flags, std::uint32_t item, std::uint32_t track, std::uint32_t* value)
{
    // What the media thread has reported counts, even when no wake event has come yet.
    drain();
    return statusOf(info_, {mode_, position_}, flags, item, track, value);
}

MCIERROR MciDevice::capability(std::uint32_t item, std::uint32_t* value) const
{
    return capabilityOf(info_, item, value);
}

}  // namespace media
