/*
 * Condenses the bar's signals into a stored snapshot. Events queue a single refresh(), which reads
 * the mode and buttons, rereads the file details only when the device id changes, stores the
 * result and then emits. state() and track() return that snapshot, while positionUs() asks the
 * device on each call.
 */
#include "PlayerWatch.h"

#include "TMediaPlayer.h"

using namespace media;

namespace desktop {

namespace {

std::optional<std::uint32_t> status(MCIDEVICEID device, std::uint32_t item)
{
    std::uint32_t value = 0;
    // Zero means success; a failure becomes nullopt, and each caller picks its own fallback.
    if (mci().status(device, MCI_WAIT | MCI_STATUS_ITEM, item, 0, &value) != 0)
        return std::nullopt;
    return value;
}

}  // namespace

PlayerWatch::PlayerWatch(TMediaPlayer* player, QObject* parent) : QObject(parent), player_(player)
{
    connect(player, &TMediaPlayer::stateChanged, this, &PlayerWatch::schedule);
    connect(player, &TMediaPlayer::PostClick, this, [this](QObject*, TMPBtnType button) {
        switch (button) {
        case btNext:
        case btPrev:
        case btStep:
        case btBack:
            jumpPending_ = true;
            schedule();
            return;
        case btPlay:
        case btPause:
        case btStop:
        case btRecord:
        case btEject:
            return;
        }
    });
    // By the time the queued refresh runs, the QPointer is null and readState() yields the closed
    // state.
    connect(player, &QObject::destroyed, this, &PlayerWatch::schedule);
    refresh();
}

void PlayerWatch::schedule()
{
    if (scheduled_)
        return;
    scheduled_ = true;
    QMetaObject::invokeMethod(this, &PlayerWatch::refresh, Qt::QueuedConnection);
}

void PlayerWatch::refresh()
{
    // Cleared before reading and emitting, so an event arriving meanwhile queues another refresh.
    scheduled_ = false;
    const BarState now = readState();
    bool differs = now != state_;
    if (now.device != state_.device) {
        track_.reset();
        if (now.device != 0)
            track_ = readTrack(now.device);
        differs = true;
    }
    // Stored before the signals, because listeners read state() and track() from their slots.
    state_ = now;
    if (differs)
        emit changed();
    if (jumpPending_) {
        jumpPending_ = false;
        emit jumped();
    }
}

BarState PlayerWatch::readState() const
{
    BarState s;
    if (!player_ || !player_->deviceOpen())
        return s;
    s.device = player_->DeviceID();
    // A failed query or any other mode counts as stopped.
    switch (status(s.device, MCI_STATUS_MODE).value_or(MCI_MODE_NOT_READY)) {
    case MCI_MODE_PLAY: s.play = PlayState::Playing; break;
    case MCI_MODE_PAUSE: s.play = PlayState::Paused; break;
    default: s.play = PlayState::Stopped; break;
    }
    // What a click could press: pressButton's own rule.
    const auto offered = [this](TMPBtnType kind) {
        return player_->isEnabled() && player_->VisibleButtons().contains(kind) && player_->buttonActive(kind);
    };
    s.canPlay = offered(btPlay);
    s.canPause = offered(btPause);
    s.canNext = offered(btNext);
    s.canPrevious = offered(btPrev);
    return s;
}

TrackInfo PlayerWatch::readTrack(MCIDEVICEID device)
{
    TrackInfo t;
    t.serial = ++tracksSeen_;
    t.path = player_->FileName();
    switch (status(device, MCI_STATUS_TIME_FORMAT).value_or(MCI_FORMAT_TMSF)) {
    case MCI_FORMAT_MILLISECONDS:
        t.nanosecondsPerUnit = 1'000'000;
        break;
    case MCI_FORMAT_FRAMES:
        if (const auto rate = status(device, MCI_DGV_STATUS_FRAME_RATE); rate && *rate > 0)
            t.nanosecondsPerUnit = std::int64_t(1'000'000'000'000) / std::int64_t(*rate);
        break;
    default:
        break;
    }
    // At that rate 1500 frames make 60,000,000 µs, one minute.
    if (const auto length = status(device, MCI_STATUS_LENGTH); length && t.nanosecondsPerUnit)
        t.lengthUs = std::int64_t(*length) * *t.nanosecondsPerUnit / 1000;
    return t;
}

std::int64_t PlayerWatch::positionUs() const
{
    if (!player_ || !player_->deviceOpen() || !track_ || !track_->nanosecondsPerUnit)
        return 0;
    const auto position = status(player_->DeviceID(), MCI_STATUS_POSITION);
    // A failed position query gives 0, as a closed device does.
    return position ? std::int64_t(*position) * *track_->nanosecondsPerUnit / 1000 : 0;
}

}  // namespace desktop
