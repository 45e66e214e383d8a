#include "UserPaceRun.h"

#include "CpuClock.h"
#include "MciLayer.h"
#include "testing/DeviceProbe.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

namespace bench {

using namespace media;

namespace {

constexpr int kPressGapMs = 1000;
constexpr int kWalkGapMs = 500;
constexpr int kWalkPresses = 10;
// How long the preparing around a paused device may take, and how long it must have been
// over before the resident memory is read.
constexpr int kPreparingLimitMs = 20000;
constexpr int kSettledMs = 500;

// The pause of a person between two presses; the device's posted events run meanwhile.
void pause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::optional<double> timed(const std::function<MCIERROR()>& command)
{
    const WallTimer timer;
    if (command() != 0)
        return std::nullopt;
    return timer.ms();
}

// Waits until the device has pictures prepared and the preparing has let its decoder go, and
// stayed so for a while. False when that does not happen in time.
bool preparingOver(MCIDEVICEID id)
{
    int settled = 0;
    for (int waited = 0; waited < kPreparingLimitMs; waited += 100) {
        pause(100);
        const bool over = !probe::preparedSlots(id).empty() && !probe::preparingDecoderOpen(id);
        settled = over ? settled + 100 : 0;
        if (settled >= kSettledMs)
            return true;
    }
    return false;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2.0;
}

}  // namespace

void measureUserPace(const QString& path, BenchResult* r)
{
    MciOpenParams params;
    params.element = path.toStdString();
    MCIDEVICEID id = 0;
    if (mci().open(MCI_OPEN_ELEMENT | MCI_WAIT, params, nullptr, &id) != 0)
        return;
    std::uint32_t length = 0;
    mci().status(id, MCI_STATUS_ITEM | MCI_WAIT, MCI_STATUS_LENGTH, 0, &length);
    const std::uint32_t tenth = std::max<std::uint32_t>(1, length / 10);
    const auto step = [id, tenth] { return mci().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, tenth); };
    const auto back = [id, tenth] {
        return mci().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, tenth);
    };
    const auto seekEnd = [id] { return mci().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0); };
    const auto seekStart = [id] { return mci().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0); };

    pause(kPressGapMs);
    r->stepFwdWarmMs = timed(step);
    pause(kPressGapMs);
    seekEnd();
    pause(kPressGapMs);
    r->stepBackWarmMs = timed(back);
    pause(kPressGapMs);
    r->seekStartWarmMs = timed(seekStart);

    seekEnd();
    std::vector<double> walk;
    for (int i = 0; i < kWalkPresses; ++i) {
        pause(kWalkGapMs);
        if (const auto ms = timed(back))
            walk.push_back(*ms);
    }
    if (!walk.empty()) {
        r->backWalkMsMedian = median(walk);
        r->backWalkMsMax = *std::max_element(walk.begin(), walk.end());
    }

    // A second of play, then paused: what a device standing still keeps once its next moves
    // are prepared.
    if (mci().play(id, 0, nullptr, 0, 0) == 0) {
        pause(kPressGapMs);
        if (mci().pause(id, MCI_WAIT, nullptr) == 0 && preparingOver(id))
            r->pausedRssMb = currentRssMb();
    }
    mci().close(id, MCI_WAIT, nullptr);
    QCoreApplication::processEvents();
}

}  // namespace bench
