// Random commands against the real layer: open, play, pause, resume, stop, seek, step, set
// and close, with and without wait and notify, some back to back and some while a seek
// runs, on short generated files, with the layer's promises checked after every one:
//   - every accepted notify command gets exactly one notice, a refused one none, and a
//     closed device no more; when a command cuts off an earlier one, the earlier notice is
//     out by the time the later call returns;
//   - the mode (and after a finished positioning, the position) agrees with the command;
//   - no call keeps the caller longer than the layer's wait cap.
// The run is seeded: the seed is printed, VIDEO_STRESS_SEED repeats a run, and a failure
// shows the seed with the commands that led to it.
#include "EngineTestKit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <random>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

// Upper bound on calls of randomCommand in one run. The loop in Stress::run ends sooner at the
// first failure, and a stale identifier that was given out again uses up a turn without sending
// anything.
constexpr int kCommands = 8000;
// The layer returns within 10 s whatever happens; the rest is room for a slow machine.
constexpr auto kCallCap = std::chrono::seconds(12);

// The callback of one notify command: what it received, and whether the layer took it.
class Receiver : public QObject {
public:
    MCIDEVICEID device = 0;
    // Set by Stress::send after the layer call has returned without an error. A receiver that
    // stays false must end with no notices at all.
    bool accepted = false;
    QString command;
    // Kept as a list rather than the last value, so a second notice for the same command shows up
    // in checkNotices.
    std::vector<std::uint32_t> notices;

protected:
    bool event(QEvent* event) override
    {
        // The type has to be compared before the cast below, since other events reach this object
        // too and go to QObject. A notice is swallowed here after its value is stored.
        if (event->type() != MciNotifyEvent::eventType())
            return QObject::event(event);
        notices.push_back(static_cast<MciNotifyEvent*>(event)->notifyValue());
        return true;
    }
};

struct Clip {
    QString path;
    // Also picks the unit of the device's positions: frames for a video, milliseconds for sound
    // alone. Steps are expected to be refused when this is false.
    bool video = true;
    std::uint32_t frames = 0;  // what the file holds; sound alone has its length in milliseconds
};

// What the test expects of one open device. It lives on the heap, so references to it and the
// address of its id stay good while open_ grows. The clip pointer leads into the test's clip list,
// which must not change during a run.
struct OpenDevice {
    MCIDEVICEID id = 0;
    const Clip* clip = nullptr;
    std::uint32_t length = 0;
    // Set by a play that jumps: until the picture there is ready the device waits to start
    // playing, and a pause then stops it where the jump goes.
    std::optional<std::uint32_t> jumpedTo;
    // These pointers are borrowed from Stress::receivers_, which drops nothing during a run, so
    // they outlive the device.
    std::vector<Receiver*> accepted;  // in the order the commands were sent
};

QString modeName(std::uint32_t mode)
{
    switch (mode) {
    case MCI_MODE_STOP: return QStringLiteral("stop");
    case MCI_MODE_PLAY: return QStringLiteral("play");
    case MCI_MODE_PAUSE: return QStringLiteral("pause");
    case MCI_MODE_SEEK: return QStringLiteral("seek");
    default: return QString::number(mode);
    }
}

class Stress {
public:
    // The clip list is held by reference and must outlive this object; its random choices all draw
    // from the one generator seeded here.
    Stress(std::uint64_t seed, const std::vector<Clip>& clips) : random_(seed), clips_(clips) {}

    // Empty while every promise held; otherwise what broke.
    QString run(int commands)
    {
        // Stopping at the first failure leaves the command that broke a promise at the end of the
        // log.
        for (int i = 0; i < commands && failure_.isEmpty(); ++i)
            randomCommand();
        // closeDevice erases its entry from open_, so front() names the next device each time
        // round. A failure also ends the loop, because a close that broke a promise is already
        // worth reporting.
        while (failure_.isEmpty() && !open_.empty())
            closeDevice(open_.front(), MCI_WAIT);
        // Needs every device closed first: with a command still running, an accepted receiver
        // could rightly have no notice yet.
        if (failure_.isEmpty())
            checkAllSettled();
        return failure_;
    }

    QString history() const
    {
        QStringList lines;
        for (const QString& line : log_)
            lines << line;
        return lines.join('\n');
    }

private:
    // Gives 0 to below - 1, so below must be at least 1. Callers that want the length itself as a
    // possible position pass length + 1.
    int pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // Keeps the first message only. The checks after a failed one still run within the same
    // command, and what they find is often just a consequence.
    void fail(const QString& what)
    {
        if (failure_.isEmpty())
            failure_ = what;
    }

    void note(const QString& line)
    {
        log_.push_back(line);
        // The log holds the last 40 lines; this keeps the failure text readable and the memory of
        // a long run small.
        if (log_.size() > 40)
            log_.pop_front();
    }

    // Notify and wait are drawn independently: half of the commands ask for a notice, and about 35
    // in 100 wait where the caller permits it, so roughly 17 in 100 do both.
    std::uint32_t flagsFor(bool mayWait)
    {
        std::uint32_t flags = 0;
        if (chance(0.5))
            flags |= MCI_NOTIFY;
        if (mayWait && chance(0.35))
            flags |= MCI_WAIT;
        return flags;
    }

    // Returns null when no notice was asked for, so the callers take a non-null receiver to mean a
    // notify command. The object stays in receivers_ to the end of the run: a late or repeated
    // notice still finds it and is counted, even after its device is closed.
    Receiver* receiverFor(std::uint32_t flags, MCIDEVICEID device, const QString& command)
    {
        if (!(flags & MCI_NOTIFY))
            return nullptr;
        receivers_.push_back(std::make_unique<Receiver>());
        Receiver* receiver = receivers_.back().get();
        receiver->device = device;
        receiver->command = command;
        return receiver;
    }

    // Runs one call, timing it against the cap and recording whether it was taken.
    template <typename Call>
    MCIERROR send(const QString& what, Receiver* receiver, OpenDevice* device, Call call)
    {
        // Logged before the call, so a failure found inside or after it already has its line; the
        // result is added to that same line once the call returns.
        note(what);
        // The steady clock does not jump when the system time is set, which would otherwise fake
        // or hide an overlong call.
        const auto started = std::chrono::steady_clock::now();
        const MCIERROR result = call();
        const auto took = std::chrono::steady_clock::now() - started;
        log_.back() += QStringLiteral(" -> %1").arg(result);
        if (took > kCallCap)
            fail(QStringLiteral("%1 kept the caller %2 ms").arg(what).arg(
                std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
        // A refused command never enters the device's list, because it cuts nothing off. With a
        // null device the receiver is still marked as accepted, but it takes no part in the order
        // that checkNotices walks.
        if (receiver && result == MCIERR_NO_ERROR) {
            receiver->accepted = true;
            if (device)
                device->accepted.push_back(receiver);
        }
        return result;
    }

    std::uint32_t modeOf(const OpenDevice& device) { return status(device.id, MCI_STATUS_MODE); }
    std::uint32_t positionOf(const OpenDevice& device) { return status(device.id, MCI_STATUS_POSITION); }

    void expectResult(const QString& what, MCIERROR got, MCIERROR wanted)
    {
        if (got != wanted)
            fail(QStringLiteral("%1 returned %2, expected %3").arg(what).arg(got).arg(wanted));
    }

    // Takes a list because a command sent without wait may already have finished when the mode is
    // read. The mode is read once, so the value reported is the value that was compared.
    void expectMode(const OpenDevice& device, const QString& what, std::initializer_list<std::uint32_t> allowed)
    {
        const std::uint32_t mode = modeOf(device);
        if (std::find(allowed.begin(), allowed.end(), mode) == allowed.end())
            fail(QStringLiteral("after %1 the mode is %2").arg(what, modeName(mode)));
    }

    void expectPosition(const OpenDevice& device, const QString& what, std::uint32_t wanted)
    {
        const std::uint32_t position = positionOf(device);
        if (position != wanted)
            fail(QStringLiteral("after %1 the position is %2, expected %3").arg(what).arg(position).arg(wanted));
    }

    // Lets posted notices reach their receivers (and the presenter run), or not: commands
    // then follow each other back to back.
    bool maybeDeliver()
    {
        // In about 3 of 10 calls nothing is delivered. The caller must then not judge its
        // receiver, whose notice may still be queued, which is why the result says whether
        // delivery took place.
        if (chance(0.3))
            return false;
        deliverPosted();
        checkNotices();
        return true;
    }

    // Never two notices for one command, none for a refused one; on each device every
    // accepted notify command but the newest has had its notice.
    void checkNotices()
    {
        // Goes over the receivers of the whole run, closed devices included, so a notice that
        // comes after a close is caught as well.
        for (const auto& receiver : receivers_) {
            // The clips are generated and intact, so a failure notice is wrong for any command.
            if (!receiver->notices.empty() && receiver->notices.front() == MCI_NOTIFY_FAILURE)
                fail(QStringLiteral("%1 failed on an undamaged file").arg(receiver->command));
            // Two notices fail an accepted command, and a single one fails a refused command. An
            // accepted command with none passes here, since it may still be running.
            if (receiver->notices.size() > 1 || (!receiver->accepted && !receiver->notices.empty()))
                fail(QStringLiteral("%1 (%2) got %3 notices").arg(receiver->command,
                    receiver->accepted ? QStringLiteral("accepted") : QStringLiteral("refused"))
                    .arg(receiver->notices.size()));
        }
        for (const auto& device : open_) {
            // Leaves out the newest command, which may still be running: of three accepted,
            // indexes 0 and 1 are checked. Writing i + 1 < size() also holds for an empty list,
            // where size() - 1 would wrap around.
            for (std::size_t i = 0; i + 1 < device->accepted.size(); ++i) {
                if (device->accepted[i]->notices.empty())
                    fail(QStringLiteral("%1 has no notice although a later command cut it off")
                             .arg(device->accepted[i]->command));
            }
        }
    }

    // The last count, made when no device is open. It also covers commands that are in no device's
    // list, such as set, whose missing notice the other checks do not look for.
    void checkAllSettled()
    {
        deliverPosted();
        checkNotices();
        for (const auto& receiver : receivers_) {
            if (receiver->accepted && receiver->notices.size() != 1)
                fail(QStringLiteral("%1 ended with %2 notices").arg(receiver->command).arg(receiver->notices.size()));
        }
    }

    void randomCommand()
    {
        // Keeps one or two devices open: the first is opened at once, a second with a chance of 3
        // in 100 per turn, so commands to two devices get mixed.
        if (open_.empty() || (open_.size() < 2 && chance(0.03))) {
            openDevice();
            return;
        }
        OpenDevice& device = *open_[pick(int(open_.size()))];
        // Twelve equal draws; play, seek and step have two each and so come up twice as often as
        // the others.
        switch (pick(12)) {
        // Close gets the owning entry of open_ rather than the reference above, because it removes
        // that entry. It draws its device anew, so with two open it need not be the one picked
        // before.
        case 0: return closeDevice(open_[pick(int(open_.size()))], flagsFor(true));
        case 1:
        case 2: return play(device);
        case 3: return pause(device);
        case 4: return resume(device);
        case 5: return stop(device);
        case 6:
        case 7: return seek(device);
        case 8:
        case 9: return step(device);
        case 10: return setTimeFormat(device);
        case 11: return staleDevice();
        }
    }

    void openDevice()
    {
        const Clip& clip = clips_[pick(int(clips_.size()))];
        // An open is always waited for, since the length, mode and position are checked straight
        // afterwards. What flagsFor adds here is at most the notify flag.
        const std::uint32_t flags = flagsFor(false) | MCI_WAIT | MCI_OPEN_ELEMENT;
        const QString what = QStringLiteral("open %1 flags %2").arg(QFileInfo(clip.path).fileName()).arg(flags, 0, 16);
        // The identifier is not known until the open returns, hence the 0.
        Receiver* receiver = receiverFor(flags, 0, what);
        MciOpenParams params;
        params.element = clip.path.toStdString();
        // Created before the call so that the layer can write the identifier into it and send can
        // record the receiver in it. If the open is refused, it is dropped here and never reaches
        // open_.
        auto device = std::make_unique<OpenDevice>();
        device->clip = &clip;
        const MCIERROR result = send(what, receiver, device.get(),
                                     [&] { return layer().open(flags, params, receiver, &device->id); });
        expectResult(what, result, MCIERR_NO_ERROR);
        if (result != MCIERR_NO_ERROR)
            return;
        if (receiver)
            receiver->device = device->id;
        device->length = status(device->id, MCI_STATUS_LENGTH);
        // A video must report exactly the frames it was made with. For sound alone the length is
        // in milliseconds and clip.frames says nothing about it, so it just must not be 0.
        if (clip.video ? device->length != clip.frames : device->length == 0)
            fail(QStringLiteral("%1: length %2").arg(what).arg(device->length));
        expectMode(*device, what, {MCI_MODE_STOP});
        expectPosition(*device, what, 0);
        open_.push_back(std::move(device));
        maybeDeliver();
    }

    // The parameter refers to a slot of open_ itself. Once that slot is erased further down, the
    // reference must not be used any more; the text, the identifier and the receivers needed later
    // are taken before that.
    void closeDevice(std::unique_ptr<OpenDevice>& device, std::uint32_t flags)
    {
        const QString what = QStringLiteral("close %1 flags %2").arg(device->id).arg(flags, 0, 16);
        Receiver* receiver = receiverFor(flags, device->id, what);
        const MCIERROR result = send(what, receiver, device.get(),
                                     [&] { return layer().close(device->id, flags, receiver); });
        expectResult(what, result, MCIERR_NO_ERROR);
        std::uint32_t mode = 0;
        // Checked for a close without wait too: the identifier has to be refused as soon as the
        // call returns.
        if (layer().status(device->id, MCI_STATUS_ITEM, MCI_STATUS_MODE, 0, &mode) != MCIERR_INVALID_DEVICE_ID)
            fail(QStringLiteral("%1: the device still answers").arg(what));
        // Copied because the erase destroys the device together with its list. The close's own
        // receiver is in it as well, since send has just added it.
        const std::vector<Receiver*> accepted = device->accepted;
        closed_.push_back(device->id);
        open_.erase(std::find(open_.begin(), open_.end(), device));
        // Delivered without a draw, unlike after other commands: a close ends whatever was
        // running, so each accepted command of this device must now have exactly one notice, the
        // newest included.
        deliverPosted();
        checkNotices();
        for (const Receiver* r : accepted) {
            if (r->notices.size() != 1)
                fail(QStringLiteral("after %1, %2 has %3 notices").arg(what, r->command).arg(r->notices.size()));
        }
    }

    // Sometimes from and to, sometimes beyond the end; a waited play covers a few frames
    // only, so the run stays short.
    void play(OpenDevice& device)
    {
        const std::uint32_t length = device.length;
        // One to five past the end: for a clip of 24 frames, 25 to 29. The length itself is a
        // valid position and must not be used for a refusal.
        const std::uint32_t beyond = length + 1 + std::uint32_t(pick(5));
        // No wait is drawn here, because a play without an end would hold the run until the clip
        // is over. The wait is added below, together with an end position.
        std::uint32_t flags = flagsFor(false);
        std::uint32_t from = 0, to = 0;
        const bool refused = chance(0.08);
        if (refused) {
            flags |= chance(0.5) ? MCI_FROM : MCI_TO;
            // Both values lie out of range, but just one of the two flags is set, so the refusal
            // is tried for the start and for the end separately.
            from = to = beyond;
        } else {
            // In the device's own unit: the end lies at most 3 frames or 149 ms after the start.
            const std::uint32_t span = device.clip->video ? 4 : 150;
            if (chance(0.5)) {
                flags |= MCI_FROM;
                from = std::uint32_t(pick(int(length) + 1));
            }
            if (chance(0.4)) {
                flags |= MCI_TO | MCI_FROM | (chance(0.5) ? MCI_WAIT : 0u);
                if (!(flags & MCI_FROM))
                    from = std::uint32_t(pick(int(length) + 1));
                // The end is cut at the length: with 24 frames, a start at 23 and a draw of 3, the
                // sum 26 becomes 24. A draw of 0 makes the end equal to the start, so empty ranges
                // are tried too.
                to = std::min(length, from + std::uint32_t(pick(int(span))));
            }
        }
        // Mode and position have to be read before the call, which changes both; they decide below
        // whether this play jumps.
        const std::uint32_t before = modeOf(device);
        const std::uint32_t position = positionOf(device);
        const QString what = QStringLiteral("play %1 flags %2 from %3 to %4").arg(device.id).arg(flags, 0, 16).arg(from).arg(to);
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result =
            send(what, receiver, &device, [&] { return layer().play(device.id, flags, receiver, from, to); });
        expectResult(what, result, refused ? MCIERR_OUTOFRANGE : MCIERR_NO_ERROR);
        if (refused)
            return;
        // A start other than the current position is a jump. A play from where the device stands
        // clears an older jump, unless the device was already playing: then the earlier jump may
        // still be waiting for its picture. Playing from 3 while at 10 notes 3, and a plain play
        // right after it keeps that 3.
        if ((flags & MCI_FROM) && from != position)
            device.jumpedTo = from;
        else if (before != MCI_MODE_PLAY)
            device.jumpedTo.reset();
        // A waited play has run to its end. One without wait may also have stopped already, for
        // example when it started at the end of the clip.
        if (flags & MCI_WAIT)
            expectMode(device, what, {MCI_MODE_STOP});
        else
            expectMode(device, what, {MCI_MODE_PLAY, MCI_MODE_STOP});
        // The delivery comes first in the condition so that it is drawn for each accepted play,
        // not just for those with a receiver. The notice is judged only if it was delivered and
        // the play was waited for.
        if (maybeDeliver() && receiver && (flags & MCI_WAIT) &&
            receiver->notices != std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL})
            fail(QStringLiteral("%1 did not succeed").arg(what));
        // The mode is read again, since the delivery may have let the play finish. If it has
        // stopped, it must stand on the end it was given.
        if (modeOf(device) == MCI_MODE_STOP && (flags & MCI_TO))
            expectPosition(device, what + QStringLiteral(" (ended)"), to);
    }

    void pause(OpenDevice& device)
    {
        const std::uint32_t before = modeOf(device);
        const std::uint32_t flags = flagsFor(true);
        const QString what = QStringLiteral("pause %1 flags %2 in %3").arg(device.id).arg(flags, 0, 16).arg(modeName(before));
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result = send(what, receiver, &device, [&] { return layer().pause(device.id, flags, receiver); });
        expectResult(what, result, MCIERR_NO_ERROR);
        switch (before) {
        case MCI_MODE_PLAY:
            // Stopping is accepted after a jump whose picture was not ready, but then the position
            // must be the jump's target. If the picture was ready in time, the ordinary pause is
            // expected.
            if (device.jumpedTo && modeOf(device) == MCI_MODE_STOP)
                expectPosition(device, what + QStringLiteral(" (before the jump's picture)"), *device.jumpedTo);
            else
                expectMode(device, what, {MCI_MODE_PAUSE});
            break;
        case MCI_MODE_PAUSE: expectMode(device, what, {MCI_MODE_PAUSE}); break;
        // Reached from stop and from seek: pausing a seek ends it, and pausing a stopped device
        // leaves it stopped.
        default: expectMode(device, what, {MCI_MODE_STOP}); break;
        }
        device.jumpedTo.reset();
        // A pause is complete when the call returns, with or without the wait flag, so its notice
        // must be the success one as soon as it is delivered.
        if (receiver && maybeDeliver() && receiver->notices != std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL})
            fail(QStringLiteral("%1 did not succeed at once").arg(what));
    }

    void resume(OpenDevice& device)
    {
        const std::uint32_t before = modeOf(device);
        // Wait is drawn only from pause. A resume sent in stop or seek is expected to be refused,
        // and one sent while playing goes without wait.
        const std::uint32_t flags = flagsFor(before == MCI_MODE_PAUSE);
        const QString what = QStringLiteral("resume %1 flags %2 in %3").arg(device.id).arg(flags, 0, 16).arg(modeName(before));
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result = send(what, receiver, &device, [&] { return layer().resume(device.id, flags, receiver); });
        // Resuming a device that already plays is accepted as well; from stop or seek it must be
        // refused as not playing.
        const bool taken = before == MCI_MODE_PAUSE || before == MCI_MODE_PLAY;
        if (before == MCI_MODE_PAUSE)
            device.jumpedTo.reset();
        expectResult(what, result, taken ? MCIERR_NO_ERROR : MCIERR_NOT_PLAYING);
        // The refused call must leave the seek alone, but the seek may finish by itself before the
        // mode is read.
        if (!taken && before == MCI_MODE_SEEK)
            expectMode(device, what, {MCI_MODE_SEEK, MCI_MODE_STOP});
        else if (!taken)
            expectMode(device, what, {before});
        else if (flags & MCI_WAIT)
            expectMode(device, what, {MCI_MODE_STOP});
        else
            expectMode(device, what, {MCI_MODE_PLAY, MCI_MODE_STOP});
        maybeDeliver();
    }

    void stop(OpenDevice& device)
    {
        const std::uint32_t flags = flagsFor(true);
        const QString what = QStringLiteral("stop %1 flags %2").arg(device.id).arg(flags, 0, 16);
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result = send(what, receiver, &device, [&] { return layer().stop(device.id, flags, receiver); });
        expectResult(what, result, MCIERR_NO_ERROR);
        device.jumpedTo.reset();
        expectMode(device, what, {MCI_MODE_STOP});
        if (receiver && maybeDeliver() && receiver->notices != std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL})
            fail(QStringLiteral("%1 did not succeed at once").arg(what));
    }

    // After a positioning: seeking, or stopped on the target; a waited one has finished
    // and its notice says so.
    void expectPositioned(OpenDevice& device, const QString& what, std::uint32_t flags, Receiver* receiver,
                          std::uint32_t target)
    {
        // A positioning replaces any play, so no jump is left for a later pause to stop at.
        device.jumpedTo.reset();
        if (flags & MCI_WAIT)
            expectMode(device, what, {MCI_MODE_STOP});
        else
            expectMode(device, what, {MCI_MODE_SEEK, MCI_MODE_STOP});
        // Delivered before the mode is read again, because a seek may finish during it.
        const bool delivered = maybeDeliver();
        // While the device is still seeking, its position is not compared; once it has stopped,
        // waited or not, it must stand on the target.
        if (modeOf(device) == MCI_MODE_STOP)
            expectPosition(device, what, target);
        if (receiver && (flags & MCI_WAIT) && delivered &&
            receiver->notices != std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL})
            fail(QStringLiteral("%1 did not succeed").arg(what));
    }

    void seek(OpenDevice& device)
    {
        const std::uint32_t length = device.length;
        std::uint32_t flags = flagsFor(true);
        std::uint32_t to = 0, target = 0;
        bool refused = false;
        // Of five draws, one goes to the start, one to the end, one out of range, and two to a
        // position from 0 to the length.
        switch (pick(5)) {
        case 0: flags |= MCI_SEEK_TO_START; break;
        // The end is the length, one past the last picture's number: 24 for a clip of 24 frames.
        case 1: flags |= MCI_SEEK_TO_END; target = length; break;
        case 2: flags |= MCI_TO; to = length + 1 + std::uint32_t(pick(100)); refused = true; break;
        default: flags |= MCI_TO; to = target = std::uint32_t(pick(int(length) + 1)); break;
        }
        const QString what = QStringLiteral("seek %1 flags %2 to %3").arg(device.id).arg(flags, 0, 16).arg(to);
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result =
            send(what, receiver, &device, [&] { return layer().seek(device.id, flags, receiver, to); });
        expectResult(what, result, refused ? MCIERR_OUTOFRANGE : MCIERR_NO_ERROR);
        if (!refused)
            expectPositioned(device, what, flags, receiver, target);
    }

    void step(OpenDevice& device)
    {
        const std::uint32_t from = positionOf(device);
        std::uint32_t flags = flagsFor(true);
        // Without the frames flag a step is expected to move by one. With it the draw is 0 to 5,
        // so a step that goes nowhere is tried too.
        std::uint32_t frames = 1;
        if (chance(0.5)) {
            flags |= MCI_ANIM_STEP_FRAMES;
            frames = std::uint32_t(pick(6));
        }
        const bool back = chance(0.5);
        if (back)
            flags |= MCI_ANIM_STEP_REVERSE;
        const QString what = QStringLiteral("step %1 flags %2 by %3 from %4").arg(device.id).arg(flags, 0, 16).arg(frames).arg(from);
        Receiver* receiver = receiverFor(flags, device.id, what);
        const MCIERROR result =
            send(what, receiver, &device, [&] { return layer().step(device.id, flags, receiver, frames); });
        if (!device.clip->video) {
            expectResult(what, result, MCIERR_UNSUPPORTED_FUNCTION);
            return;
        }
        expectResult(what, result, MCIERR_NO_ERROR);
        // Both directions stop at the ends: back 5 from 3 gives 0, and forward 5 from 22 in a clip
        // of 24 gives 24. Comparing before subtracting keeps the unsigned value from wrapping
        // around.
        const std::uint32_t target = back ? (from > frames ? from - frames : 0) : std::min(device.length, from + frames);
        expectPositioned(device, what, flags, receiver, target);
    }

    void setTimeFormat(OpenDevice& device)
    {
        const std::uint32_t before = modeOf(device);
        // Each kind of clip accepts its own unit here, so positions keep their meaning for the
        // rest of the run.
        const std::uint32_t own = device.clip->video ? MCI_FORMAT_FRAMES : MCI_FORMAT_MILLISECONDS;
        const bool refused = chance(0.3);
        const std::uint32_t format = refused ? MCI_FORMAT_TMSF : own;
        const std::uint32_t flags = flagsFor(true) | MCI_SET_TIME_FORMAT;
        const QString what = QStringLiteral("set %1 flags %2 format %3").arg(device.id).arg(flags, 0, 16).arg(format);
        Receiver* receiver = receiverFor(flags, device.id, what);
        // Done at once, it leaves a running command's notice where it is.
        const MCIERROR result =
            send(what, receiver, nullptr, [&] { return layer().set(device.id, flags, receiver, format); });
        expectResult(what, result, refused ? MCIERR_UNSUPPORTED_FUNCTION : MCIERR_NO_ERROR);
        // A play or seek can end on its own in the meantime, so only the modes that last are
        // compared.
        if (before != MCI_MODE_PLAY && before != MCI_MODE_SEEK)
            expectMode(device, what, {before});
        maybeDeliver();
    }

    // A command on an identifier that was closed (or never opened) is refused.
    void staleDevice()
    {
        const MCIDEVICEID id = closed_.empty() ? MCIDEVICEID(60000) : closed_[pick(int(closed_.size()))];
        // The layer may reuse a closed identifier. The command would then be a valid play on an
        // open device and break the bookkeeping of its receivers.
        for (const auto& device : open_) {
            if (device->id == id)
                return;  // the identifier was given out again
        }
        // Notify is always set, so that checkNotices can catch a notice sent for a refused
        // command.
        const std::uint32_t flags = MCI_NOTIFY | (chance(0.5) ? MCI_WAIT : 0u);
        const QString what = QStringLiteral("play on closed %1 flags %2").arg(id).arg(flags, 0, 16);
        Receiver* receiver = receiverFor(flags, id, what);
        const MCIERROR result = send(what, receiver, nullptr, [&] { return layer().play(id, flags, receiver, 0, 0); });
        expectResult(what, result, MCIERR_INVALID_DEVICE_ID);
        maybeDeliver();
    }

    std::mt19937_64 random_;
    const std::vector<Clip>& clips_;
    std::vector<std::unique_ptr<OpenDevice>> open_;
    std::vector<MCIDEVICEID> closed_;
    // Grows for the whole run and is never trimmed: the layer and the device lists hold plain
    // pointers to these objects.
    std::vector<std::unique_ptr<Receiver>> receivers_;
    std::deque<QString> log_;
    QString failure_;
};

}  // namespace

class EngineStressTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
        struct NamedRecipe {
            const char* name;
            AviRecipe recipe;
        };
        // Three short clips cover the kinds of device: pictures with sound, reordered pictures
        // with empty slots, and sound alone.
        AviRecipe mjpeg;
        mjpeg.frames = 20;
        mjpeg.gop = 5;
        mjpeg.audioCodec = "pcm_s16le";
        mjpeg.sampleRate = 8000;
        mjpeg.channels = 1;
        AviRecipe mpeg4;
        mpeg4.videoCodec = "mpeg4";
        mpeg4.frames = 24;
        mpeg4.gop = 8;
        mpeg4.bframes = 2;
        // The two empty slots still count as frames, so the device must report a length of 24.
        mpeg4.droppedSlots = {5, 13};
        AviRecipe sound;
        // Having no video codec is what marks the clip as sound alone when the list is filled
        // below.
        sound.videoCodec.clear();
        sound.audioCodec = "pcm_s16le";
        sound.sampleRate = 8000;
        sound.channels = 1;
        sound.audioSeconds = 0.6;
        for (const NamedRecipe& file : {NamedRecipe{"mjpeg-pcm.avi", mjpeg}, NamedRecipe{"mpeg4-bframes.avi", mpeg4},
                                        NamedRecipe{"sound.avi", sound}}) {
            Clip clip;
            clip.path = dir_.filePath(file.name);
            clip.video = !file.recipe.videoCodec.isEmpty();
            clip.frames = std::uint32_t(file.recipe.frames);
            QString error;
            QVERIFY2(testavi::makeAvi(clip.path, file.recipe, &error), qPrintable(error));
            // The list has to be complete before a Stress is built, as that keeps a reference to
            // it and pointers to its entries.
            clips_.push_back(clip);
        }
    }

    void randomCommands()
    {
        bool given = false;
        // given stays false when the variable is unset, empty or not a decimal number, and a
        // random seed is used instead. A seed of 0 counts as given.
        const std::uint64_t seed = qEnvironmentVariable("VIDEO_STRESS_SEED").toULongLong(&given);
        const std::uint64_t used = given ? seed : std::random_device()();
        // Printed before the run starts, so the seed is known even if the run hangs or crashes.
        qInfo("seed %llu (VIDEO_STRESS_SEED=%llu repeats this run)", qulonglong(used), qulonglong(used));
        Stress stress(used, clips_);
        const QString failure = stress.run(kCommands);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("seed %1: %2\nlast commands (result after ->):\n%3")
                                                   .arg(used).arg(failure, stress.history())));
    }

private:
    QTemporaryDir dir_;
    std::vector<Clip> clips_;
};

QTEST_MAIN(EngineStressTest)
#include "test_engine_stress.moc"
