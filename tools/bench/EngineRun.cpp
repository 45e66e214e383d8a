/*
 * Drives one device through a fixed series of commands and stores what each cost. A non-zero
 * command result means failure and leaves that figure empty, so one failed command does not end
 * the run. The order matters: each seek puts the device where the next measurement has to start,
 * and the device is closed before the user-pace run opens its own. Only a refused open ends
 * everything early.
 */
#include "EngineRun.h"

#include "testing/BenchHooks.h"
#include "CpuClock.h"
#include "MciLayer.h"
#include "testing/SyncProbe.h"
#include "UserPaceRun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <cstdio>

namespace bench {

using namespace media;

namespace {

QString errorMessage(MCIERROR code)
{
    if (const auto text = mci().errorText(code))
        return QString::fromStdString(*text);
    return QStringLiteral("Unknown error code");
}

// Receives the play notice.
class NoticeCatcher : public QObject {
public:
    // The type is checked before the cast; other events go to QObject. A notice of 0 stands for
    // "not yet arrived", which is what the play loop waits on.
    bool event(QEvent* e) override
    {
        if (e->type() != MciNotifyEvent::eventType())
            return QObject::event(e);
        notice = static_cast<MciNotifyEvent*>(e)->notifyValue();
        return true;
    }
    std::uint32_t notice = 0;
};

// The time covers the whole call, so the commands passed in carry MCI_WAIT. A failed command gives
// no figure instead of a misleadingly short one.
std::optional<double> timed(const std::function<MCIERROR()>& command)
{
    const WallTimer timer;
    if (command() != 0)
        return std::nullopt;
    return timer.ms();
}

std::uint32_t statusItem(MCIDEVICEID id, std::uint32_t item)
{
    std::uint32_t value = 0;
    mci().status(id, MCI_STATUS_ITEM | MCI_WAIT, item, 0, &value);
    return value;
}

// Plays from the start in real time until the play notice arrives. Gives up when the position
// stops moving for a while, so a stuck device cannot hang the bench.
void playRealtime(MCIDEVICEID id, BenchResult* r)
{
    if (mci().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0) != 0)
        return;
    // The counter may already hold drops from earlier playing, so only the difference is reported:
    // 12 before and 15 after give 3.
    const std::int64_t droppedBefore = media::bench::stats(id).dropped;
    const media::bench::SyncProbe sync(id);
    NoticeCatcher catcher;
    const double cpuStart = processCpuSeconds();
    // Without MCI_WAIT the call returns at once, and the end is announced by an event to the
    // catcher. The catcher therefore has to outlive the play.
    if (mci().play(id, MCI_NOTIFY, &catcher, 0, 0) != 0)
        return;
    std::uint32_t lastPosition = statusItem(id, MCI_STATUS_POSITION);
    QElapsedTimer sinceMove;
    sinceMove.start();
    double playRss = currentRssMb();
    while (catcher.notice == 0) {
        // Runs the event loop for 200 ms at a time. This lets the notice be delivered, and between
        // rounds the memory and position are sampled.
        QEventLoop loop;
        QTimer::singleShot(200, &loop, &QEventLoop::quit);
        loop.exec();
        // The largest sample is kept, since the process's peak figure would also include the
        // untimed play before this.
        playRss = std::max(playRss, currentRssMb());
        const std::uint32_t position = statusItem(id, MCI_STATUS_POSITION);
        if (position != lastPosition) {
            lastPosition = position;
            sinceMove.restart();
        }
        // Any change of position restarts the 15 seconds, so a long file is not cut off. The
        // notice is tested again because it may have come during this round. Giving up returns
        // before the figures are stored, so they stay null.
        if (catcher.notice == 0 && sinceMove.elapsed() > 15000) {
            std::fprintf(stderr, "video-bench: real-time play stopped moving at %u\n", position);
            mci().stop(id, MCI_WAIT, nullptr);
            return;
        }
    }
    r->realtimeCpuS = processCpuSeconds() - cpuStart;
    r->realtimeDropped = media::bench::stats(id).dropped - droppedBefore;
    r->playRssMb = playRss;
    r->avOffsetMsMean = sync.offsets().meanMs();
    r->avOffsetMsMax = sync.offsets().maxAbsMs();
    if (catcher.notice != MCI_NOTIFY_SUCCESSFUL)
        std::fprintf(stderr, "video-bench: real-time play ended with notice %u\n", catcher.notice);
}

}  // namespace

void measureEngine(const QString& path, bool realtime, BenchResult* r, bool* hasVideo)
{
    *hasVideo = false;
    MciOpenParams params;
    params.element = path.toStdString();
    MCIDEVICEID id = 0;
    const WallTimer openTimer;
    // With MCI_WAIT the call returns when the open is done, so the timer covers all of it.
    const MCIERROR openError = mci().open(MCI_OPEN_ELEMENT | MCI_WAIT, params, nullptr, &id);
    if (openError != 0) {
        r->ok = false;
        r->error = errorMessage(openError);
        return;
    }
    r->openMs = openTimer.ms();
    r->ok = true;

    std::uint32_t video = 0;
    mci().getDevCaps(id, MCI_GETDEVCAPS_ITEM | MCI_WAIT, MCI_GETDEVCAPS_HAS_VIDEO, &video);
    *hasVideo = video != 0;
    // The length serves as the frame count and sets the step size: 50 gives steps of 5, and 7
    // gives 1, because a step of 0 would measure nothing.
    const std::uint32_t length = statusItem(id, MCI_STATUS_LENGTH);
    r->frames = length;

    // Seek to the end first, as a user pressing Next right after opening would: later, the
    // engine may already hold the last picture from playing through.
    const std::uint32_t tenth = std::max<std::uint32_t>(1, length / 10);
    r->seekEndMs = timed([id] { return mci().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0); });
    mci().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0);

    const double cpuStart = processCpuSeconds();
    if (media::bench::playUntimed(id))
        r->playCpuS = processCpuSeconds() - cpuStart;

    // The untimed play may leave the device elsewhere; the step back needs the end as its start.
    mci().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0);
    if (*hasVideo) {
        r->stepBackMs = timed([id, tenth] {
            return mci().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, tenth);
        });
        // The forward step is timed only if the start was reached, otherwise it would begin at an
        // unknown place.
        if (mci().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0) == 0) {
            r->stepFwdMs = timed([id, tenth] { return mci().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, tenth); });
        }
    }
    if (realtime)
        playRealtime(id, r);
    mci().close(id, MCI_WAIT, nullptr);
    // Lets events posted while closing run before another device is opened.
    QCoreApplication::processEvents();
    if (*hasVideo)
        measureUserPace(path, r);
}

}  // namespace bench
