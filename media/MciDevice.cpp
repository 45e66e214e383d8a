/*
 * Carries out the commands for one open media file on the GUI thread, while a MediaWorker reads
 * and decodes. Commands set mode_ and send requests to the worker; its messages come back through
 * drain() into apply(), either on a wake event or inside waitUntil(). apply() moves the mode on
 * and settles the one pending notice. Each seek gets a new serial_, by which late answers to an
 * earlier one are recognised and dropped. openWait() has to succeed before the other commands,
 * which rely on the length and stream facts in info_.
 */
#include "MciDevice.h"

#include "MciDeviceLimits.h"
#include "MediaLog.h"
#include "MediaWorker.h"
#include "VideoWindow.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace media {

MciDevice::MciDevice(MCIDEVICEID id, const std::string& path, bool sound) : id_(id), path_(path)
{
    presenter_.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, 2 ms in a 40 ms interval, which would
    // show as uneven motion.
    presenter_.setTimerType(Qt::PreciseTimer);
    connect(&presenter_, &QTimer::timeout, this, [this] { presentDue(); });
    const std::string soundName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    worker_ = std::make_shared<MediaWorker>(path, this, &clock_, soundName, sound);
    worker_->start();
}

MciDevice::~MciDevice() { shutDown(); }

// Runs from close() and again from the destructor, so each step must bear a second run: worker_ is
// null by then, and the window pointer is empty once the window is deleted.
void MciDevice::shutDown()
{
    presenter_.stop();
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
    // No Qt events are handled during this wait; the worker's messages are taken straight from its
    // queue. Running out of time also marks the worker as stalled, which shortens shutDown().
    if (!waitUntil([this] { return opened_ || openFailed_; }, deadlineIn(limit)))
        return {MediaErrorKind::Timeout, {}};
    if (openFailed_)
        return openError_;
    // For a length of 250 the guess below is 25; for a length of 5 the division gives 0, and the
    // lower bound makes it 1.
    endSlot_ = info_.length;
    // The bar steps by a tenth of the length until a step says otherwise.
    stepGuess_ = std::max<std::int64_t>(1, info_.length / 10);
    prepareNextMoves();
    if (info_.hasVideo) {
        if (window_ && window_->nativeSize() != picture_.size())
            delete window_.data();  // the decoder found another size than the file's header
        // Does nothing if the window made from the header's size was kept. The connections come
        // after this point so that they attach to the window that stays.
        makeWindow(picture_.size());
        window_->setPicture(picture_);
        connect(window_.data(), &VideoWindow::userClosed, this, [this] { userClosedWindow(); });
        connect(window_.data(), &VideoWindow::pictureHeightChanged, this, [this](int height) {
            // A window shrunk to nothing still takes pictures, or play would stall.
            if (worker_)
                worker_->setDisplayHeight(std::max(1, height));
        });
        // The signal above reports only later changes, so the height at the start is passed on by
        // hand.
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
    // Called for its side effect: Qt creates the native window when asked for its identifier,
    // without showing it.
    window_->winId();
}

bool MciDevice::event(QEvent* event)
{
    // The event carries no message, only the news that some are waiting. A wait may have emptied
    // the queue already, and then drain() finds nothing to do.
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
    // A worker that sends anything is alive again, so later waits may use their full time.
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
        // The answer to a seek that another has since replaced; its picture must not cover the
        // newer one.
        if (message.serial != serial_)
            return;
        if (!message.picture.isNull())
            showPicture(message.picture);
        // A prepared picture can be shown before the worker is in place to play on from it. Until
        // PlayReady comes, play() has to position the worker again.
        playReady_ = !message.prepared;
        catchingUp_ = false;
        preparedShown_ += message.prepared ? 1 : 0;
        position_ = seekTarget_;
        // The play was waiting for this first picture; its time starts now, so the time spent on
        // the jump is not counted as played.
        if (mode_ == Mode::Playing && prerolling_) {
            prerolling_ = false;
            startPlayback(deadlineIn(kSoundDecisionLimit));
            return;
        }
        if (mode_ == Mode::Seeking) {
            // The mode changes before the notice is posted, as the interface promises its callers.
            mode_ = Mode::Stopped;
            settle(MCI_NOTIFY_SUCCESSFUL);
            prepareNextMoves();
        }
        return;
    case WorkerMessage::Kind::PlayReady:
        if (message.serial == serial_)
            playReady_ = true;
        return;
    case WorkerMessage::Kind::VideoEnded:
        if (message.serial != serial_)
            return;
        videoEnded_ = true;
        if (mode_ == Mode::Playing && !prerolling_)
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
        // In this message slot holds a number of pictures, not a position.
        shown_ += message.slot;
        return;
    }
}

// Takes messages until done() holds. The order in the loop matters: messages are applied before
// done() is asked, and done() is asked before the deadline, so an answer that is already there
// counts even when time is up. Once stalled, the next wait gives up at once instead of blocking
// the GUI for another full limit.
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

// Posting leaves the event to Qt and returns before the callback sees it, so a callback cannot
// re-enter the command being carried out.
void MciDevice::post(QObject* callback, std::uint32_t value) const
{
    if (callback)
        QCoreApplication::postEvent(callback, new MciNotifyEvent(id_, value));
}

void MciDevice::settle(std::uint32_t value)
{
    if (!pending_)
        return;
    // Cleared before posting, so a notice goes out once at most. If the callback was destroyed its
    // pointer reads null, and the notice is simply dropped.
    pending_ = false;
    const QPointer<QObject> callback = pendingCallback_;
    pendingCallback_.clear();
    post(callback.data(), value);
}

// Overwrites whatever is pending, so callers settle the earlier notice first. Without MCI_NOTIFY
// nothing changes: repeating a running play without the flag leaves the first play's notice in
// force.
void MciDevice::expect(std::uint32_t flags, QObject* callback)
{
    if (!(flags & MCI_NOTIFY))
        return;
    pending_ = true;
    pendingCallback_ = callback;
}

MCIERROR MciDevice::cutOffBehindStuckSeek(std::uint32_t flags, QObject* callback)
{
    // A command that ran into the wait cap is taken, as any other, and is owed its notice;
    // this one never started, since the media thread has not finished the seek before it.
    if (flags & MCI_NOTIFY)
        post(callback, MCI_NOTIFY_ABORTED);
    return MCIERR_WAIT_TIMEOUT;
}

// For commands that are finished when the call returns; they post their own notice and leave the
// pending one alone.
void MciDevice::acknowledge(std::uint32_t flags, QObject* callback)
{
    if (flags & MCI_NOTIFY)
        post(callback, MCI_NOTIFY_SUCCESSFUL);
}

// Positions count pictures in a video and milliseconds in a sound file: 50 at 25 pictures a second
// is 2.0 s, and 1500 in a sound file is 1.5 s.
double MciDevice::secondsOf(std::int64_t position) const
{
    return info_.hasVideo ? double(position) / info_.fps : double(position) / 1000.0;
}

MCIERROR MciDevice::play(std::uint32_t flags, QObject* callback, std::uint32_t from, std::uint32_t to)
{
    // One deadline covers the whole command, so time spent on an earlier seek is taken from the
    // wait for playing.
    const auto deadline = deadlineIn(kWaitLimit);
    if (!settleSeeking(deadline))
        return cutOffBehindStuckSeek(flags, callback);
    const std::int64_t length = info_.length;
    // The length itself is a valid position, the end of the file. Both range checks come before
    // any notice is settled, so a refused play leaves a running one undisturbed.
    if (((flags & MCI_FROM) && from > length) || ((flags & MCI_TO) && to > length))
        return MCIERR_OUTOFRANGE;
    const std::int64_t start = (flags & MCI_FROM) ? std::int64_t(from) : position_;
    const std::int64_t end = (flags & MCI_TO) ? std::int64_t(to) : length;
    // Also catches an end behind the present position: at 60, a play with only MCI_TO 50 is
    // refused.
    if (end < start)
        return MCIERR_OUTOFRANGE;
    // After a read failed, the media thread has nothing more queued from where the device
    // stands: a play starts by positioning it again, like a jump.
    // So does a play after a prepared picture was shown, until the media thread has caught up.
    const bool moved = (flags & MCI_FROM) && start != position_;
    const bool jump = moved || readBroke_ || !playReady_;

    // A play that only repeats the running one replaces its notice; anything else cuts it off.
    if (mode_ == Mode::Playing && !jump && end == endSlot_) {
        if (flags & MCI_NOTIFY)
            settle(MCI_NOTIFY_SUPERSEDED);
    } else {
        settle(MCI_NOTIFY_ABORTED);
    }
    expect(flags, callback);
    endSlot_ = end;

    // An end before the start was refused above, so the two are equal here, as when playing on
    // from the end of the file. The play succeeds at once with nothing to show.
    if (start >= end) {
        halt();
        prerolling_ = false;
        mode_ = Mode::Stopped;
        // Positioned there, so the picture follows and a jump still on its way is dropped.
        if (end != position_)
            beginSeek(end, true);
        position_ = end;
        // The notice does not wait for the picture. The mode is already Stopped, so when the seek
        // is answered apply() only shows the picture.
        settle(MCI_NOTIFY_SUCCESSFUL);
        prepareNextMoves();
        return MCIERR_NO_ERROR;
    }
    presentWindow();
    worker_->stopPreparing();
    if (jump) {
        // Only catching up: to the user the device plays from where it stands, and a pause
        // before the first picture pauses it there.
        const bool catchUp = !moved && !readBroke_;
        halt();
        // Prepared pictures are refused here, since the play needs the worker itself in place.
        beginSeek(start, false);
        // Set after beginSeek(), which clears it.
        catchingUp_ = catchUp;
        mode_ = Mode::Playing;
        // Playback starts from apply(), when the worker reports that it is positioned.
        prerolling_ = true;
    } else if (mode_ != Mode::Playing) {
        // Only a device at rest is started here; one already playing runs on with the new end and
        // notice.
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
    halt();
    prerolling_ = false;
    mode_ = Mode::Stopped;
    // A seek that arrived in time has already reported success, and nothing is left to abort. This
    // goes out before the stop's own notice.
    settle(MCI_NOTIFY_ABORTED);
    prepareNextMoves();
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::pause(std::uint32_t flags, QObject* callback)
{
    if (!settleSeeking(deadlineIn(kWaitLimit)))
        return cutOffBehindStuckSeek(flags, callback);
    if (mode_ == Mode::Playing) {
        halt();
        // A jump whose first picture has not come has nothing to pause on, so it ends as stopped.
        // While catching up, the picture for this position is already on screen and the device can
        // be resumed.
        if (prerolling_ && !catchingUp_) {
            prerolling_ = false;
            mode_ = Mode::Stopped;
        } else {
            prerolling_ = false;
            mode_ = Mode::Paused;
        }
        settle(MCI_NOTIFY_ABORTED);
        prepareNextMoves();
    }
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

// A running play only has its notice replaced, and only if a new one is asked for. From any mode
// but playing or paused the command is refused.
MCIERROR MciDevice::resume(std::uint32_t flags, QObject* callback)
{
    if (mode_ == Mode::Playing) {
        if (flags & MCI_NOTIFY)
            settle(MCI_NOTIFY_SUPERSEDED);
        expect(flags, callback);
        return MCIERR_NO_ERROR;
    }
    if (mode_ != Mode::Paused)
        return MCIERR_NOT_PLAYING;
    settle(MCI_NOTIFY_ABORTED);
    expect(flags, callback);
    mode_ = Mode::Playing;
    presentWindow();
    worker_->stopPreparing();
    const auto deadline = deadlineIn(kWaitLimit);
    // True if the pause came before the worker answered; apply() then starts the play. If the
    // answer came during the pause, the flag is already cleared and the play starts here.
    if (catchingUp_)
        prerolling_ = true;  // the play starts when the play reader is there
    else
        startPlayback(deadline);
    if (flags & MCI_WAIT)
        return waitWhilePlaying(deadline);
    return MCIERR_NO_ERROR;
}

MCIERROR MciDevice::seek(std::uint32_t flags, QObject* callback, std::uint32_t to)
{
    std::int64_t target = 0;
    // With several of these flags set, the start wins over the end, and the end over MCI_TO.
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
    // A step of zero is carried out but not taken as a guess, which stays at 1 or more.
    if (count > 0)
        stepGuess_ = count;
    // Steps given faster than they are answered add up: from 10, two steps of 5 aim at 15 and then
    // 20, although 15 may not have been shown.
    const std::int64_t from = mode_ == Mode::Seeking ? seekTarget_ : position_;
    // Steps stop at the ends of the file: 5 back from 3 gives 0, and 5 on from 98 in a length of
    // 100 gives 100.
    const std::int64_t target = (flags & MCI_ANIM_STEP_REVERSE) ? std::max<std::int64_t>(0, from - count)
                                                                : std::min(info_.length, from + count);
    return moveTo(target, flags, callback);
}

// Expects a target already checked against the length. The old notice is settled before expect()
// stores the new one, which would otherwise overwrite it.
MCIERROR MciDevice::moveTo(std::int64_t target, std::uint32_t flags, QObject* callback)
{
    halt();
    prerolling_ = false;
    settle(MCI_NOTIFY_ABORTED);
    expect(flags, callback);
    beginSeek(target, true);
    mode_ = Mode::Seeking;
    presentWindow();
    if (!(flags & MCI_WAIT))
        return MCIERR_NO_ERROR;
    // Running out of time does not cancel the seek: the mode stays Seeking and the notice stays
    // pending, so a late answer still completes both.
    if (!waitUntil([this] { return mode_ != Mode::Seeking; }, deadlineIn(kWaitLimit)))
        return MCIERR_WAIT_TIMEOUT;
    return MCIERR_NO_ERROR;
}

void MciDevice::beginSeek(std::int64_t target, bool mayUsePrepared)
{
    // From here on, messages about the earlier position no longer match and are ignored.
    ++serial_;
    readBroke_ = false;
    playReady_ = true;
    catchingUp_ = false;
    seekTarget_ = target;
    // The target counts as the position at once, so status() reports it before the picture is
    // there.
    position_ = target;
    videoEnded_ = false;
    clockValid_ = false;
    worker_->seek(serial_, target, mayUsePrepared);
}

// Call this once position_ is final, since the worker prepares around it. Sound files have no
// pictures to prepare, and after a failed read nothing is asked until a seek has cleared
// readBroke_.
void MciDevice::prepareNextMoves()
{
    if (worker_ && info_.hasVideo && !readBroke_)
        worker_->prepareAround(position_, stepGuess_);
}

std::vector<std::int64_t> MciDevice::preparedSlots() const
{
    return worker_ ? worker_->preparedSlots() : std::vector<std::int64_t>{};
}

bool MciDevice::preparingDecoderOpen() const { return worker_ && worker_->preparingDecoderOpen(); }

MCIERROR MciDevice::setTimeFormat(std::uint32_t flags, QObject* callback, std::uint32_t format)
{
    // The format follows from the file and cannot be changed; naming the one already in use is
    // accepted.
    const std::uint32_t own = info_.hasVideo ? MCI_FORMAT_FRAMES : MCI_FORMAT_MILLISECONDS;
    if (format != own)
        return MCIERR_UNSUPPORTED_FUNCTION;
    acknowledge(flags, callback);
    return MCIERR_NO_ERROR;
}

void MciDevice::close(std::uint32_t flags, QObject* callback)
{
    halt();
    prerolling_ = false;
    mode_ = Mode::Stopped;
    // The cut-off command gets its notice before the close reports its own success.
    settle(MCI_NOTIFY_ABORTED);
    shutDown();
    acknowledge(flags, callback);
}

MCIERROR MciDevice::status(std::uint32_t flags, std::uint32_t item, std::uint32_t track, std::uint32_t* value)
{
    // Messages may be waiting whose wake event has not been delivered yet; taking them first keeps
    // a polling caller up to date.
    drain();
    switch (item) {
    case MCI_STATUS_LENGTH:
        if ((flags & MCI_TRACK) && track != 1)
            return MCIERR_OUTOFRANGE;
        *value = static_cast<std::uint32_t>(info_.length);
        return MCIERR_NO_ERROR;
    case MCI_STATUS_POSITION:
        if (flags & MCI_TRACK) {
            // A file counts as a single track, number 1, which starts at 0.
            if (track != 1)
                return MCIERR_OUTOFRANGE;
            *value = 0;
            return MCIERR_NO_ERROR;
        }
        *value = static_cast<std::uint32_t>(std::clamp<std::int64_t>(position_, 0, info_.length));
        return MCIERR_NO_ERROR;
    case MCI_STATUS_NUMBER_OF_TRACKS:
        *value = 1;
        return MCIERR_NO_ERROR;
    case MCI_STATUS_MODE:
        switch (mode_) {
        case Mode::Stopped: *value = MCI_MODE_STOP; break;
        case Mode::Playing: *value = MCI_MODE_PLAY; break;
        case Mode::Paused: *value = MCI_MODE_PAUSE; break;
        case Mode::Seeking: *value = MCI_MODE_SEEK; break;
        }
        return MCIERR_NO_ERROR;
    case MCI_STATUS_TIME_FORMAT:
        *value = info_.hasVideo ? MCI_FORMAT_FRAMES : MCI_FORMAT_MILLISECONDS;
        return MCIERR_NO_ERROR;
    // Thousandths, rounded to the nearest: 30000/1001 pictures a second is about 29.97003 and is
    // reported as 29970.
    case MCI_DGV_STATUS_FRAME_RATE:
        if (!info_.hasVideo)
            return MCIERR_UNSUPPORTED_FUNCTION;
        *value = static_cast<std::uint32_t>(std::lround(info_.fps * 1000.0));
        return MCIERR_NO_ERROR;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR MciDevice::capability(std::uint32_t item, std::uint32_t* value) const
{
    switch (item) {
    case MCI_GETDEVCAPS_CAN_PLAY: *value = 1; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_CAN_RECORD: *value = 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_CAN_EJECT: *value = 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_HAS_VIDEO: *value = info_.hasVideo ? 1 : 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_HAS_AUDIO: *value = info_.hasAudio ? 1 : 0; return MCIERR_NO_ERROR;
    // A file with both picture and sound counts as digital video; only one without pictures is
    // waveform audio.
    case MCI_GETDEVCAPS_DEVICE_TYPE:
        *value = info_.hasVideo ? MCI_DEVTYPE_DIGITAL_VIDEO : MCI_DEVTYPE_WAVEFORM_AUDIO;
        return MCIERR_NO_ERROR;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

}  // namespace media
