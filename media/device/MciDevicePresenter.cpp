// The device's presentation and timing: starting and halting the clock and the sound,
// showing each decoded picture when the clock says it is due, and the end of a play.
#include "device/MciDevice.h"

#include "audio/AudioOutput.h"
#include "device/MciDeviceLimits.h"
#include "worker/MediaWorker.h"
#include "window/VideoWindow.h"

#include <QEventLoop>

#include <algorithm>
#include <cmath>

namespace media {

MCIERROR MciDevice::waitWhilePlaying(std::chrono::steady_clock::time_point deadline)
{
    // The presenter runs on this thread, so waiting for a play means running the event loop.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(10);
    bool timedOut = false;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!playing()) {
            loop.quit();
            return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            timedOut = true;
            loop.quit();
        }
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return timedOut ? MCIERR_WAIT_TIMEOUT : MCIERR_NO_ERROR;
}

void MciDevice::startPlayback(std::chrono::steady_clock::time_point deadline)
{
    // A worker that does not say in time gets no second wait: the play runs on the system
    // clock until it does.
    if (!soundKnown_ && !stalled_) {
        if (worker_->waitForSoundDecision(std::min(deadline, deadlineIn(kSoundDecisionLimit)))) {
            clock_.setAudio(worker_->sound(), info_.sampleRate);
            soundKnown_ = true;
        } else {
            stalled_ = true;
        }
    }
    if (clockValid_)
        clock_.resume();
    else
        clock_.start(secondsOf(position_));
    clockValid_ = true;
    AudioOutput* sound = soundKnown_ ? worker_->sound() : nullptr;
    if (sound)
        sound->play();
    rearm(0.0);
}

void MciDevice::halt()
{
    presenter_.stop();
    clock_.stop();
    if (worker_) {
        if (AudioOutput* sound = worker_->sound())
            sound->pause();
    }
}

void MciDevice::finish()
{
    position_ = endSlot_;
    stopWith(MCI_NOTIFY_SUCCESSFUL);
    prepareNextMoves();
}

void MciDevice::fail()
{
    videoEnded_ = true;
    readBroke_ = true;
    if (mode_ == Mode::Stopped)
        return;
    stopWith(MCI_NOTIFY_FAILURE);
}

void MciDevice::rearm(double seconds)
{
    // A file may claim one picture a year; the wait is clamped before it becomes an int.
    const double ms = std::ceil(seconds * 1000.0);
    presenter_.start(ms > 0.0 ? int(std::min(ms, 1000.0)) : 0);
}

void MciDevice::presentDue()
{
    drain();
    if (mode_ != Mode::Playing)
        return;
    const double now = clock_.now();
    if (!info_.hasVideo) {
        const auto ms = std::int64_t(std::llround(now * 1000.0));
        position_ = std::clamp<std::int64_t>(ms, position_, endSlot_);
        if (ms >= endSlot_)
            return finish();
        return rearm(std::min(0.05, (endSlot_ - ms) / 1000.0));
    }
    const double fps = info_.fps;
    const double endTime = endSlot_ / fps;
    for (;;) {
        Picture due;
        if (!worker_->peek(0, &due)) {
            if (videoEnded_ && now >= endTime)
                return finish();
            if (!videoEnded_ && worker_->videoStarvedFor() > kStarvedLimit)
                return fail();
            return rearm(videoEnded_ ? endTime - now : 0.005);
        }
        if (due.serial != serial_) {
            worker_->pop();
            continue;
        }
        if (due.slot >= endSlot_) {
            if (now >= endTime)
                return finish();
            return rearm(endTime - now);
        }
        const double at = due.slot / fps;
        if (at > now + 0.002)
            return rearm(at - now);
        Picture after;
        if (worker_->peek(1, &after) && after.serial == serial_ && after.slot < endSlot_ && after.slot / fps <= now) {
            worker_->pop();  // late: its successor is due already
            ++dropped_;
            continue;
        }
        showPicture(due.image);
        position_ = std::max<std::int64_t>(0, due.slot);
        ++shown_;
        worker_->pop();
    }
}

void MciDevice::showPicture(const QImage& picture)
{
    picture_ = picture;
    if (window_)
        window_->setPicture(picture);
}

void MciDevice::presentWindow()
{
    if (window_)
        window_->present();
}

void MciDevice::userClosedWindow()
{
    if (!playing())
        return;
    stopWith(MCI_NOTIFY_ABORTED);
    prepareAfterPlay();
}

bool MciDevice::playUntimed()
{
    settleSeeking(deadlineIn(kWaitLimit));
    stopWith(MCI_NOTIFY_ABORTED);
    worker_->stopPreparing();
    ++serial_;
    untimedDone_ = false;
    worker_->runUntimed(serial_, position_);
    const auto noLimit = std::chrono::hours(24);
    if (!waitUntil([this] { return untimedDone_; }, deadlineIn(noLimit)))
        return false;
    position_ = info_.length;
    clockValid_ = false;
    return true;
}

AudioOutput* MciDevice::soundOutput() const
{
    return soundKnown_ && worker_ ? worker_->sound() : nullptr;
}

std::int64_t MciDevice::droppedCount() const
{
    return dropped_ + (worker_ ? worker_->droppedEarly() : 0);
}

}  // namespace media
