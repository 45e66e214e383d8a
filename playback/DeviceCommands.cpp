/*
 * Drives one MCI device through the media layer. Open() stores the id, step count, capabilities
 * and first enabled set; most commands then check for a device, turn pending requests into call
 * flags and leave the result in lastError_. Most status queries write lastError_ too, so one made
 * after a command replaces that command's code. Clicks and completion notices move the enabled set
 * on through the AutoEnable functions, and setAutoEnabled() tells the owner.
 */
#include "DeviceCommands.h"

#include "Exception.h"
#include "PlaybackLog.h"

#include <QFile>

using namespace media;

namespace {

constexpr std::uint32_t kQueryFlags = MCI_WAIT | MCI_STATUS_ITEM;
constexpr std::uint32_t kCapsFlags = MCI_WAIT | MCI_GETDEVCAPS_ITEM;

// Positions in the tracks format pack track, minutes, seconds and frames into one byte each.
constexpr std::uint32_t tmsfTrack(std::uint32_t pos) { return pos & 0xFF; }
// Drops track and frames: 0x0F1E0203 (track 3, 2 min 30 s, frame 15) gives 0x1E02.
constexpr std::uint32_t tmsfMinuteSecond(std::uint32_t pos) { return (pos >> 8) & 0xFFFF; }

}  // namespace

DeviceCommands::DeviceCommands(QObject* receiver, std::function<void()> enabledSetChanged)
    : receiver_(receiver), enabledSetChanged_(std::move(enabledSetChanged))
{
}

DeviceCommands::~DeviceCommands()
{
    // Bypasses Close(), so enabledSetChanged_ does not run during destruction and pending requests
    // do not alter the flags.
    if (deviceId_ != 0)
        mci().close(deviceId_, MCI_WAIT, receiver_);
}

void DeviceCommands::setStartPos(std::uint32_t pos)
{
    // The pending mark, not the value, tells whether a start was requested, so 0 is a valid
    // position.
    startValue_ = pos;
    startPos_.request(true);
}

void DeviceCommands::setEndPos(std::uint32_t pos)
{
    endValue_ = pos;
    endPos_.request(true);
}

// ---------------------------------------------------------------- device: open and close

void DeviceCommands::Open()
{
    if (deviceOpen_)
        Close();

    std::uint32_t flags = takeWaitRuleFlags(requests_);
    MciOpenParams params;
    if (!fileName.isEmpty()) {
        flags |= MCI_OPEN_ELEMENT;
        // The layer gets the name as the file system spells it: a plain path, any length.
        params.element = QFile::encodeName(fileName).toStdString();
    }
    if (deviceType != dtAutoSelect) {
        flags |= MCI_OPEN_TYPE;
        params.deviceType = deviceTypeName(deviceType);
    }
    if (shareable)
        flags |= MCI_OPEN_SHAREABLE;

    // Received in a local, so a failed open throws before any of the open-device state below is
    // set.
    MCIDEVICEID id = 0;
    lastError_ = mci().open(flags, params, receiver_, &id);
    if (lastError_ != 0) {
        const auto text = mci().errorText(lastError_);
        throw EMCIDeviceError(text ? QString::fromStdString(*text) : QStringLiteral("Unknown error code"));
    }
    // Must be set before Length() below, which throws without an open device.
    deviceOpen_ = true;
    deviceId_ = id;

    // A step is a tenth of the length, rounded down: 95 gives 9, and anything under 10 gives 0. It
    // is taken before the switch to TMSF below, so it counts in the format the device opened with.
    stepCount_ = static_cast<std::int32_t>(Length() / 10);

    DeviceCaps caps;
    caps.canPlay = capability(MCI_GETDEVCAPS_CAN_PLAY) != 0;
    caps.canRecord = capability(MCI_GETDEVCAPS_CAN_RECORD) != 0;
    caps.canEject = capability(MCI_GETDEVCAPS_CAN_EJECT) != 0;
    caps.hasVideo = capability(MCI_GETDEVCAPS_HAS_VIDEO) != 0;
    caps.canStep = deviceTypeCanStep(capability(MCI_GETDEVCAPS_DEVICE_TYPE));
    caps_ = caps;

    // Display is never routed: the layer shows the picture in a window of its own.

    if (deviceType == dtCDAudio || deviceType == dtVideodisc)
        lastError_ = mci().set(deviceId_, MCI_WAIT | MCI_SET_TIME_FORMAT, receiver_, MCI_FORMAT_TMSF);

    TButtonSet set = enabledAfterOpen(caps_);
    // The device may already be playing; then Pause and Stop must be offered instead of Play and
    // Record.
    if (Mode() == mpPlaying)
        set = afterPlaying(set);
    setAutoEnabled(set);
}

void DeviceCommands::Close()
{
    if (deviceId_ == 0)
        return;
    const std::uint32_t flags = takeWaitRuleFlags(requests_);
    lastError_ = mci().close(deviceId_, flags, receiver_);
    // A failed close keeps the id and the enabled set, so the device stays usable and Close() can
    // be called again.
    if (lastError_ != 0)
        return;
    deviceOpen_ = false;
    deviceId_ = 0;
    setAutoEnabled({});
}

// ---------------------------------------------------------------- device: queries

void DeviceCommands::requireDevice() const
{
    if (!deviceOpen_)
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
}

// A failed query reads as 0, so only the error code tells it from a real 0. With `record`, a
// success also clears an earlier error.
std::uint32_t DeviceCommands::query(std::uint32_t item, bool record)
{
    std::uint32_t value = 0;
    const MCIERROR err = mci().status(deviceId_, kQueryFlags, item, 0, &value);
    if (record)
        lastError_ = err;
    return err == 0 ? value : 0;
}

// A failed capability query counts as "cannot", which leaves the matching button disabled.
std::uint32_t DeviceCommands::capability(std::uint32_t item)
{
    std::uint32_t value = 0;
    lastError_ = mci().getDevCaps(deviceId_, kCapsFlags, item, &value);
    return lastError_ == 0 ? value : 0;
}

std::uint32_t DeviceCommands::Length()
{
    requireDevice();
    return query(MCI_STATUS_LENGTH, true);
}

std::uint32_t DeviceCommands::Position() { return query(MCI_STATUS_POSITION, true); }

std::uint32_t DeviceCommands::Tracks()
{
    requireDevice();
    return query(MCI_STATUS_NUMBER_OF_TRACKS, true);
}

std::uint32_t DeviceCommands::TimeFormat()
{
    requireDevice();
    return query(MCI_STATUS_TIME_FORMAT, true);
}

// Leaves lastError_ alone, unlike the other queries; a failure shows only as position 0.
std::uint32_t DeviceCommands::TrackPosition(std::uint32_t track)
{
    std::uint32_t value = 0;
    const MCIERROR err = mci().status(deviceId_, kQueryFlags | MCI_TRACK, MCI_STATUS_POSITION, track, &value);
    return err == 0 ? value : 0;
}

// Does not require an open device, so handleNotice() can call it without risking an exception.
TMPModes DeviceCommands::Mode()
{
    const std::uint32_t m = query(MCI_STATUS_MODE, true);
    // A failed query arrives here as 0, below the range, and so becomes mpNotReady.
    if (m < MCI_MODE_NOT_READY || m > MCI_MODE_OPEN)
        return mpNotReady;
    // Relies on TMPModes following the order of the MCI codes: MCI_MODE_NOT_READY + 2 becomes
    // mpPlaying.
    return static_cast<TMPModes>(m - MCI_MODE_NOT_READY);
}

// ---------------------------------------------------------------- device: commands

std::uint32_t DeviceCommands::takePositionFlags()
{
    std::uint32_t flags = 0;
    if (startPos_.pending)
        flags |= MCI_FROM;
    if (endPos_.pending)
        flags |= MCI_TO;
    // Each position serves one Play or Record. The stored values stay, but without MCI_FROM or
    // MCI_TO the next call does not use them.
    startPos_.pending = false;
    endPos_.pending = false;
    return flags;
}

void DeviceCommands::playFlagged()
{
    const std::uint32_t flags = takeNotifyRuleFlags(requests_) | takePositionFlags();
    lastError_ = mci().play(deviceId_, flags, receiver_, startValue_, endValue_);
}

void DeviceCommands::recordFlagged()
{
    const std::uint32_t flags = takeNotifyRuleFlags(requests_) | takePositionFlags();
    lastError_ = mci().record(deviceId_, flags, receiver_, startValue_, endValue_);
}

void DeviceCommands::Play()
{
    requireDevice();
    // Rewinds only at the very end, and not when a start or end was requested, as that position
    // decides instead. A length and position of 0 also count as the end.
    if (autoRewind && Position() == Length() && !startPos_.pending && !endPos_.pending)
        Rewind();
    playFlagged();
}

void DeviceCommands::Rewind()
{
    requireDevice();
    // Waits, so the play or step that follows begins at the start. The result is not recorded, and
    // pending requests are left for that next command.
    mci().seek(deviceId_, MCI_WAIT | MCI_SEEK_TO_START, receiver_, 0);
}

void DeviceCommands::Pause()
{
    requireDevice();
    // Works as a toggle: pauses a playing device, continues a paused one, and in other modes does
    // nothing and keeps the pending requests.
    switch (Mode()) {
    case mpPlaying:
        lastError_ = mci().pause(deviceId_, takeWaitRuleFlags(requests_), receiver_);
        return;
    case mpPaused:
        Resume();
        // Some MCI devices have no resume command; for them Play() continues instead.
        if (lastError_ != 0)
            Play();
        return;
    case mpNotReady:
    case mpStopped:
    case mpRecording:
    case mpSeeking:
    case mpOpen:
        return;
    }
}

void DeviceCommands::Resume()
{
    requireDevice();
    // Only peeks at the requests and uses them up on success, so that when Pause() falls back to
    // Play() they still apply there.
    lastError_ = mci().resume(deviceId_, peekResumeFlags(requests_), receiver_);
    if (lastError_ == 0)
        consumeRequests(requests_);
}

void DeviceCommands::Stop()
{
    requireDevice();
    lastError_ = mci().stop(deviceId_, takeWaitRuleFlags(requests_), receiver_);
}

void DeviceCommands::seekTo(std::uint32_t flags, std::uint32_t to)
{
    lastError_ = mci().seek(deviceId_, flags, receiver_, to);
}

// Expects positions in TMSF. Forward from track 3 of 12 gives the start of track 4; on the last
// track it gives that track's own start.
std::uint32_t DeviceCommands::trackTarget(bool forward)
{
    const std::uint32_t pos = Position();
    const std::uint32_t track = tmsfTrack(pos);
    if (forward) {
        const std::uint32_t tracks = Tracks();
        return TrackPosition(track < tracks ? track + 1 : tracks);
    }
    const std::uint32_t start = TrackPosition(track);
    // Within the first second of a track, Previous goes one track back; later it returns to the
    // track's start. With a start at 0:00, track 5 at 0:00 frame 40 leads to track 4, but at 0:03
    // to track 5. Track 1 has none before it.
    if (track > 1 && tmsfMinuteSecond(pos) == tmsfMinuteSecond(start))
        return TrackPosition(track - 1);
    return start;
}

TMPBtnType DeviceCommands::Next()
{
    requireDevice();
    return seekOrPlayTrack(true) ? btPlay : btNext;
}

TMPBtnType DeviceCommands::Previous()
{
    requireDevice();
    return seekOrPlayTrack(false) ? btPlay : btPrev;
}

bool DeviceCommands::seekOrPlayTrack(bool forward)
{
    const std::uint32_t flags = takeWaitRuleFlags(requests_);
    // Without track positions there is no track to aim at, so Next goes to the end of the medium
    // and Previous to its start.
    if (TimeFormat() != MCI_FORMAT_TMSF) {
        seekTo(flags | (forward ? MCI_SEEK_TO_END : MCI_SEEK_TO_START), 0);
        return false;
    }
    const std::uint32_t target = trackTarget(forward);
    if (Mode() == mpPlaying) {
        // A playing device goes on playing from the track's start.
        setStartPos(target);
        // The start position set above also keeps Play() from rewinding first.
        Play();
        return true;
    }
    seekTo(flags | MCI_TO, target);
    return false;
}

void DeviceCommands::stepBy(std::uint32_t direction)
{
    const std::uint32_t flags = takeWaitRuleFlags(requests_) | MCI_ANIM_STEP_FRAMES | direction;
    // The count carries no sign; the direction is a flag, and 0 means forward.
    lastError_ = mci().step(deviceId_, flags, receiver_, static_cast<std::uint32_t>(stepCount_));
}

void DeviceCommands::Step()
{
    requireDevice();
    if (!caps_.hasVideo)
        return;
    // At the end there is nothing left to step into, so stepping starts over. Back() needs no such
    // case.
    if (autoRewind && Position() == Length())
        Rewind();
    stepBy(0);
}

void DeviceCommands::Back()
{
    requireDevice();
    if (!caps_.hasVideo)
        return;
    stepBy(MCI_ANIM_STEP_REVERSE);
}

void DeviceCommands::StartRecording()
{
    requireDevice();
    recordFlagged();
}

void DeviceCommands::Eject()
{
    requireDevice();
    if (!caps_.canEject)
        return;
    lastError_ = mci().set(deviceId_, takeWaitRuleFlags(requests_) | MCI_SET_DOOR_OPEN, receiver_, 0);
}

// Given to applyAutoEnable(), the btPlay that Next or Previous may return yields the playing set,
// where their own kinds would yield the stopped one.
TMPBtnType DeviceCommands::runButton(TMPBtnType button)
{
    qCDebug(lcPlayback, "button %s on device %u", buttonName(button), unsigned(deviceId_));
    switch (button) {
    case btPlay: Play(); return button;
    case btPause: Pause(); return button;
    case btStop: Stop(); return button;
    case btNext: return Next();
    case btPrev: return Previous();
    case btStep: Step(); return button;
    case btBack: Back(); return button;
    case btRecord: StartRecording(); return button;
    case btEject: Eject(); return button;
    }
    return button;
}

// ---------------------------------------------------------------- enabled set and notices

void DeviceCommands::setAutoEnabled(TButtonSet s)
{
    // Stored before the callback runs, so the owner reads the new set. The callback runs even when
    // the set is unchanged.
    autoEnabled_ = s;
    if (enabledSetChanged_)
        enabledSetChanged_();
}

void DeviceCommands::applyAutoEnable(TMPBtnType button)
{
    setAutoEnabled(afterClick(autoEnabled_, button, caps_));
}

void DeviceCommands::handleNotice(const MciNotifyEvent& notice)
{
    // Asks the device rather than trusting the notice: if a superseded play reports while the
    // device plays on, Pause and Stop stay enabled.
    if (autoEnable && Mode() == mpStopped)
        setAutoEnabled(afterStopped(autoEnabled_, caps_));
    switch (notice.notifyValue()) {
    case MCI_NOTIFY_SUCCESSFUL: notifyValue_ = nvSuccessful; break;
    case MCI_NOTIFY_SUPERSEDED: notifyValue_ = nvSuperseded; break;
    case MCI_NOTIFY_ABORTED: notifyValue_ = nvAborted; break;
    case MCI_NOTIFY_FAILURE: notifyValue_ = nvFailure; break;
    // An unknown code keeps the previous notify value.
    default: break;
    }
    qCDebug(lcPlayback, "notice 0x%x from device %u", unsigned(notice.notifyValue()), unsigned(notice.device()));
}
