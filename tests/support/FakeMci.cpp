/*
 * Answers media-layer calls from scripted results and a small simulated device state, and logs
 * them for a test to inspect. Each device command fills an MciCall and goes through command(),
 * which looks up the result, logs the call and, if it is accepted, queues a requested notice and
 * moves the simulated state. Status and capability queries bypass that path: they log themselves
 * and read the state without changing it. Queued notices wait until the test calls postNotice(),
 * so the test decides when a command completes and with what value.
 */
#include "FakeMci.h"

#include <QCoreApplication>

#include <algorithm>

using namespace media;

const char* mciOpName(MciOp op)
{
    switch (op) {
    case MciOp::Open: return "open";
    case MciOp::Close: return "close";
    case MciOp::Play: return "play";
    case MciOp::Record: return "record";
    case MciOp::Stop: return "stop";
    case MciOp::Pause: return "pause";
    case MciOp::Resume: return "resume";
    case MciOp::Seek: return "seek";
    case MciOp::Step: return "step";
    case MciOp::Set: return "set";
    case MciOp::Status: return "status";
    case MciOp::GetDevCaps: return "getDevCaps";
    }
    return "?";
}

FakeMci::FakeMci() = default;
FakeMci::~FakeMci() = default;

// Filters by operation only, so refused commands are included, with their result code.
std::vector<MciCall> FakeMci::commands() const
{
    std::vector<MciCall> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [](const MciCall& c) { return c.op != MciOp::Status && c.op != MciOp::GetDevCaps; });
    return out;
}

// Takes the oldest entry off the queue even when its receiver is gone or was null; then nothing is
// posted, yet the result is still true because a notice was outstanding.
bool FakeMci::postNotice(std::uint32_t value)
{
    if (outstanding_.empty())
        return false;
    const Outstanding o = outstanding_.front();
    outstanding_.erase(outstanding_.begin());
    if (o.callback)
        postTo(o.callback, o.device, value);
    return true;
}

void FakeMci::postTo(QObject* receiver, MCIDEVICEID device, std::uint32_t value)
{
    // postEvent takes ownership of the event, which is why it is allocated here and not deleted.
    QCoreApplication::postEvent(receiver, new MciNotifyEvent(device, value));
}

// Logs the call before checking the result, so refused commands appear in calls as well; they
// leave no notice and no state change. open() relies on the entries appended here being the last
// in calls and outstanding_.
MCIERROR FakeMci::command(MciCall call)
{
    const auto it = results.find(call.op);
    call.result = it == results.end() ? 0 : it->second;
    calls.push_back(call);
    if (call.result != 0)
        return call.result;
    if (call.flags & MCI_NOTIFY)
        outstanding_.push_back({call.callback, call.device});
    if (simulate)
        simulateEffect(call);
    return 0;
}

void FakeMci::simulateEffect(const MciCall& c)
{
    switch (c.op) {
    case MciOp::Play:
        if (c.flags & MCI_FROM)
            position = c.from;
        mode = MCI_MODE_PLAY;
        return;
    case MciOp::Record: mode = MCI_MODE_RECORD; return;
    case MciOp::Resume: mode = MCI_MODE_PLAY; return;
    case MciOp::Pause: mode = MCI_MODE_PAUSE; return;
    case MciOp::Stop: mode = MCI_MODE_STOP; return;
    case MciOp::Seek:
        // START wins over END, and END over an explicit target; with none of them the position
        // stays and only the mode changes.
        if (c.flags & MCI_SEEK_TO_START)
            position = 0;
        else if (c.flags & MCI_SEEK_TO_END)
            position = length;
        else if (c.flags & MCI_TO)
            position = c.to;
        mode = MCI_MODE_STOP;
        return;
    case MciOp::Step:
        // Positions are unsigned, so a step back is compared before it is subtracted: from 5, ten
        // back gives 0. Forward is capped at length: from 95 of 100, ten on gives 100.
        if (c.flags & MCI_ANIM_STEP_REVERSE)
            position = c.value > position ? 0 : position - c.value;
        else
            position = std::min(length, position + c.value);
        mode = MCI_MODE_STOP;
        return;
    case MciOp::Set:
        if (c.flags & MCI_SET_DOOR_OPEN)
            mode = MCI_MODE_OPEN;
        if (c.flags & MCI_SET_TIME_FORMAT)
            timeFormat = c.value;
        return;
    case MciOp::Open:
        mode = MCI_MODE_STOP;
        return;
    case MciOp::Close:
    case MciOp::Status:
    case MciOp::GetDevCaps: return;
    }
}

MCIERROR FakeMci::open(std::uint32_t flags, const MciOpenParams& params, QObject* callback, MCIDEVICEID* device)
{
    // The device is 0 here because an id is handed out only once the command is accepted.
    MciCall c{MciOp::Open, 0, flags};
    c.callback = callback;
    c.element = params.element;
    c.deviceType = params.deviceType;
    const MCIERROR r = command(c);
    if (r == 0 && device) {
        *device = nextId++;
        // command() has already logged the call and queued any notice with device 0; both get the
        // new id now, so the notice posted later names the opened device.
        calls.back().device = *device;
        if (!outstanding_.empty() && (flags & MCI_NOTIFY))
            outstanding_.back().device = *device;
    }
    return r;
}

MCIERROR FakeMci::close(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    MciCall c{MciOp::Close, device, flags};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::play(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from, std::uint32_t to)
{
    MciCall c{MciOp::Play, device, flags, from, to};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::record(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t from,
                         std::uint32_t to)
{
    MciCall c{MciOp::Record, device, flags, from, to};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::stop(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    MciCall c{MciOp::Stop, device, flags};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::pause(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    MciCall c{MciOp::Pause, device, flags};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::resume(MCIDEVICEID device, std::uint32_t flags, QObject* callback)
{
    MciCall c{MciOp::Resume, device, flags};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::seek(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t to)
{
    // The 0 fills the from slot, so the target lands in to, where simulateEffect() reads it.
    MciCall c{MciOp::Seek, device, flags, 0, to};
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::step(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t frames)
{
    MciCall c{MciOp::Step, device, flags};
    c.value = frames;
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::set(MCIDEVICEID device, std::uint32_t flags, QObject* callback, std::uint32_t timeFormatValue)
{
    MciCall c{MciOp::Set, device, flags};
    c.value = timeFormatValue;
    c.callback = callback;
    return command(c);
}

MCIERROR FakeMci::status(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t track,
                         std::uint32_t* value)
{
    MciCall c{MciOp::Status, device, flags};
    c.value = item;
    c.track = track;
    const auto err = statusErrors.find(item);
    // An entry for the item takes precedence over the code for all status calls, even when that
    // entry is 0.
    c.result = err != statusErrors.end() ? err->second : results.count(MciOp::Status) ? results.at(MciOp::Status) : 0;
    if (c.result == 0 && item == MCI_DGV_STATUS_FRAME_RATE && !hasVideo)
        c.result = MCIERR_UNSUPPORTED_FUNCTION;
    calls.push_back(c);
    if (c.result != 0)
        return c.result;
    std::uint32_t answer = 0;
    // With MCI_TRACK the answer is a track's start, whatever the item. Tracks count from 1: after
    // useTracks(), track 2 reads trackStarts[1], which is 2 | 3 << 8 = 770, while track 0 or 4
    // answers 0.
    if (flags & MCI_TRACK) {
        answer = track >= 1 && track <= trackStarts.size() ? trackStarts[track - 1] : 0;
    } else {
        switch (item) {
        case MCI_STATUS_LENGTH: answer = length; break;
        case MCI_STATUS_POSITION: answer = position; break;
        case MCI_STATUS_NUMBER_OF_TRACKS: answer = tracks; break;
        case MCI_STATUS_MODE: answer = mode; break;
        case MCI_STATUS_TIME_FORMAT: answer = timeFormat; break;
        case MCI_DGV_STATUS_FRAME_RATE: answer = frameRate; break;
        default: break;
        }
    }
    if (value)
        *value = answer;
    return 0;
}

MCIERROR FakeMci::getDevCaps(MCIDEVICEID device, std::uint32_t flags, std::uint32_t item, std::uint32_t* value)
{
    MciCall c{MciOp::GetDevCaps, device, flags};
    c.value = item;
    c.result = results.count(MciOp::GetDevCaps) ? results.at(MciOp::GetDevCaps) : 0;
    calls.push_back(c);
    if (c.result != 0)
        return c.result;
    std::uint32_t answer = 0;
    // Items not listed here succeed with the answer 0; the bool capabilities convert to 0 or 1.
    switch (item) {
    case MCI_GETDEVCAPS_CAN_PLAY: answer = canPlay; break;
    case MCI_GETDEVCAPS_CAN_RECORD: answer = canRecord; break;
    case MCI_GETDEVCAPS_CAN_EJECT: answer = canEject; break;
    case MCI_GETDEVCAPS_HAS_VIDEO: answer = hasVideo; break;
    case MCI_GETDEVCAPS_DEVICE_TYPE: answer = deviceType; break;
    default: break;
    }
    if (value)
        *value = answer;
    return 0;
}

std::optional<std::string> FakeMci::errorText(MCIERROR code) const
{
    // No entry gives nullopt, which keeps an unscripted code apart from one scripted with an empty
    // text.
    const auto it = texts.find(code);
    if (it == texts.end())
        return std::nullopt;
    return it->second;
}
