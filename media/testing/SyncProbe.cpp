/*
 * Filters the video window's events and adds one offset to stats_ for each new picture painted
 * while the device plays with sound. The constructor fixes the starting point that every later
 * offset is counted from.
 */
#include "testing/SyncProbe.h"

#include "testing/BenchHooks.h"
#include "testing/DeviceProbe.h"
#include "window/VideoWindow.h"

#include <QCoreApplication>
#include <QEvent>

namespace media::bench {

namespace {

std::uint32_t statusItem(MCIDEVICEID id, std::uint32_t item)
{
    std::uint32_t value = 0;
    mci().status(id, MCI_STATUS_ITEM | MCI_WAIT, item, 0, &value);
    return value;
}

}  // namespace

SyncProbe::SyncProbe(MCIDEVICEID id) : id_(id), window_(probe::videoWindow(id)), fps_(framesPerSecond(id))
{
    // The position is taken as a picture number: 50 at 25 fps gives 2.0 seconds.
    if (fps_ > 0.0)
        soundStart_ = double(statusItem(id, MCI_STATUS_POSITION)) / fps_;
    // Without this, a repaint of the picture already there would count as new.
    if (const auto* window = qobject_cast<VideoWindow*>(window_.data()))
        lastPicture_ = window->picture().cacheKey();
    if (window_)
        window_->installEventFilter(this);
}

SyncProbe::~SyncProbe()
{
    if (window_)
        window_->removeEventFilter(this);
}

bool SyncProbe::eventFilter(QObject* watched, QEvent* event)
{
    // The window paints and hands its picture to the window system while it handles the
    // update request; the probe lets that happen first and looks at the clock afterwards.
    if (watched != window_.data() || event->type() != QEvent::UpdateRequest || dispatching_)
        return QObject::eventFilter(watched, event);
    // sendEvent comes back through this filter; the flag lets the inner call pass to the window
    // instead of recursing.
    dispatching_ = true;
    QCoreApplication::sendEvent(watched, event);
    dispatching_ = false;
    pictureReachedScreen();
    return true;
}

void SyncProbe::pictureReachedScreen()
{
    const auto* window = qobject_cast<VideoWindow*>(window_.data());
    if (!window || !window->isVisible() || fps_ <= 0.0)
        return;
    const qint64 key = window->picture().cacheKey();
    if (key == lastPicture_)
        return;
    // Stored before the checks below, so a picture they reject isn't counted at a later repaint.
    lastPicture_ = key;
    const auto sound = soundPosition(id_);
    if (!sound || sound->drained || sound->sampleRate <= 0)
        return;
    if (statusItem(id_, MCI_STATUS_MODE) != MCI_MODE_PLAY)
        return;
    const std::int64_t slot = statusItem(id_, MCI_STATUS_POSITION);
    // With a start of 2.0 s, 44100 frames played at 44100 Hz and slot 74 at 25 fps, 3.0 s less
    // 2.96 s gives +40 ms.
    stats_.add(avOffsetMs(soundStart_, sound->playedFrames, sound->sampleRate, slot, fps_));
}

}  // namespace media::bench
