// A device that stands still prepares the pictures of the bar's likely next moves (a step on,
// a step or two back, the start): a move whose picture is ready shows it at once. The test
// files carry their frame numbers, so each check reads which frame is on screen.
#include "EngineTestKit.h"
#include "ThreadGate.h"
#include "testing/BenchHooks.h"
#include "worker/WorkerSeam.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace enginetest;
using testavi::AviRecipe;
using testavi::videoRecipe;

Q_DECLARE_METATYPE(testavi::AviRecipe)

namespace {

constexpr int kFrames = 100;
constexpr std::uint32_t kStep = kFrames / 10;  // the bar's step
// The preparing runs at low priority: on a machine busy with other tests it may take a while.
constexpr int kPatienceMs = 30000;

bool prepared(MCIDEVICEID id, std::int64_t slot)
{
    const std::vector<std::int64_t> ready = probe::preparedSlots(id);
    return std::find(ready.begin(), ready.end(), slot) != ready.end();
}

MCIERROR stepBy(MCIDEVICEID id, bool back)
{
    const std::uint32_t flags = MCI_WAIT | MCI_ANIM_STEP_FRAMES | (back ? MCI_ANIM_STEP_REVERSE : 0u);
    return layer().step(id, flags, nullptr, kStep);
}

// A device's background threads held at their seams: the preparing thread before each
// picture, and on request the media thread before its positioning and the search for the last
// picture once it has its turn. Everything held is let go at release() or at the latest here.
struct HeldThreads {
    explicit HeldThreads(bool holdSearch)
    {
        preparing->close();
        seam::setPrepareStall([gate = preparing] { gate->pass(); });
        if (holdSearch) {
            searching->close();
            seam::setTailStall([gate = searching] { gate->pass(); });
        }
    }
    ~HeldThreads() { release(); }
    HeldThreads(const HeldThreads&) = delete;
    HeldThreads& operator=(const HeldThreads&) = delete;

    void holdPositioning()
    {
        positioning->close();
        seam::setWorkerStall([gate = positioning] { gate->pass(); });
    }
    void release()
    {
        for (const auto& gate : {preparing, positioning, searching})
            gate->open();
        seam::setPrepareStall({});
        seam::setWorkerStall({});
        seam::setTailStall({});
    }

    const std::shared_ptr<ThreadGate> preparing = std::make_shared<ThreadGate>();
    const std::shared_ptr<ThreadGate> positioning = std::make_shared<ThreadGate>();
    const std::shared_ptr<ThreadGate> searching = std::make_shared<ThreadGate>();
};

}  // namespace

class EnginePreparedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
    }

    void preparedPicturesAreExact_data()
    {
        QTest::addColumn<AviRecipe>("recipe");
        QTest::newRow("mpeg4 b-frames") << videoRecipe("mpeg4", kFrames, 25, 2);
        AviRecipe dropped = videoRecipe("mpeg4", kFrames, 12, 0);
        dropped.droppedSlots = {20, 29, 30, 31, 40};
        QTest::newRow("mpeg4 dropped slots") << dropped;
        AviRecipe open = videoRecipe("mpeg4", kFrames, 15, 2);
        open.openGop = true;
        QTest::newRow("mpeg4 open gop") << open;
        QTest::newRow("h264 b-frames") << videoRecipe("libx264", kFrames, 30, 3);
        QTest::newRow("mjpeg") << videoRecipe("mjpeg", kFrames, 1, 0);
        // Half-rate films stored at the full rate: every other chunk empty, the first one too.
        AviRecipe halfRate = videoRecipe("libx264", kFrames, 30, 3);
        AviRecipe halfRateMpeg2 = videoRecipe("mpeg2video", kFrames, 12, 2);
        for (int slot = 1; slot < kFrames; slot += 2) {
            halfRate.droppedSlots.push_back(slot);
            halfRateMpeg2.droppedSlots.push_back(slot - 1);
        }
        QTest::newRow("h264 b-frames every other slot empty") << halfRate;
        QTest::newRow("mpeg2 b-frames even slots empty") << halfRateMpeg2;
    }

    // Each move waits until its picture is prepared, shows it without the media thread
    // positioning, and shows the frame a positioning would have shown; a play afterwards
    // starts from there.
    void preparedPicturesAreExact()
    {
        QFETCH(AviRecipe, recipe);
        const MCIDEVICEID id = openMade(dir_, QString::fromLatin1(QTest::currentDataTag()) + ".avi", recipe);
        if (id == 0)
            return;
        struct Move {
            bool back;
            int target;
        };
        const Move walk[] = {{false, 10}, {false, 20}, {true, 10}, {true, 0}, {false, 10},
                             {false, 20}, {false, 30}, {true, 20}, {true, 10}};
        std::int64_t served = probe::preparedShownCount(id);
        for (const Move& move : walk) {
            QTRY_VERIFY2_WITH_TIMEOUT(prepared(id, move.target), qPrintable(QString("slot %1 prepared").arg(move.target)), kPatienceMs);
            QCOMPARE(stepBy(id, move.back), MCIERR_NO_ERROR);
            QCOMPARE(probe::preparedShownCount(id), ++served);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(move.target));
            QCOMPARE(shownNumber(id), expectedNumber(move.target, recipe));
        }
        // Jumps off the walk, where nothing is prepared yet, then back on it.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 55), MCIERR_NO_ERROR);
        QCOMPARE(probe::preparedShownCount(id), served);
        QCOMPARE(shownNumber(id), expectedNumber(55, recipe));
        for (int target : {45, 35}) {
            QTRY_VERIFY_WITH_TIMEOUT(prepared(id, target), kPatienceMs);
            QCOMPARE(stepBy(id, true), MCIERR_NO_ERROR);
            QCOMPARE(probe::preparedShownCount(id), ++served);
            QCOMPARE(shownNumber(id), expectedNumber(target, recipe));
        }
        // The play reader was left behind by the prepared pictures: the play still starts at 35.
        QCOMPARE(layer().play(id, MCI_WAIT | MCI_FROM | MCI_TO, nullptr, 35, 39), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 39u);
        QCOMPARE(shownNumber(id), expectedNumber(38, recipe));
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 29), kPatienceMs);
        QCOMPARE(stepBy(id, true), MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), expectedNumber(29, recipe));
        QCOMPARE(layer().play(id, MCI_WAIT | MCI_TO, nullptr, 0, 33), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 33u);
        QCOMPARE(shownNumber(id), expectedNumber(32, recipe));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Pictures are prepared at the window's picture height: after the window is resized they
    // are made again at the new one, and the next move shows one at once, at that height.
    void resizedWindowPreparesAgain()
    {
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 12, 2);
        const MCIDEVICEID id = openMade(dir_, "resized.avi", made);
        if (id == 0)
            return;
        QWidget* window = probe::videoWindow(id);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 10), kPatienceMs);
        for (const QSize size : {QSize(120, 90), QSize(400, 300)}) {
            window->resize(size);
            QCoreApplication::processEvents();
            QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 10) && window->height() == size.height(), kPatienceMs);
            const std::int64_t served = probe::preparedShownCount(id);
            QCOMPARE(stepBy(id, false), MCIERR_NO_ERROR);
            QCOMPARE(probe::preparedShownCount(id), served + 1);
            QCOMPARE(shownNumber(id), expectedNumber(10, made));
            QCOMPARE(probe::shownPicture(id).height(), std::min(size.height(), made.height));
            QCOMPARE(stepBy(id, true), MCIERR_NO_ERROR);
            QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 10), kPatienceMs);
        }
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Moving elsewhere drops what was prepared for the old place at once; playing drops all.
    // A preparing thread with nothing left to do keeps its pictures but not its decoder.
    void changedPositionDropsPictures()
    {
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 12, 2);
        const MCIDEVICEID id = openMade(dir_, "dropped.avi", made);
        if (id == 0)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 10) && prepared(id, 20), kPatienceMs);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 55), MCIERR_NO_ERROR);
        for (std::int64_t slot : probe::preparedSlots(id))
            QVERIFY2(slot == 65 || slot == 45 || slot == 0 || slot == 35, qPrintable(QString::number(slot)));
        QVERIFY(!prepared(id, 10) && !prepared(id, 20));
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 65) && prepared(id, 45) && prepared(id, 0) && prepared(id, 35), kPatienceMs);
        // With nothing left to prepare, the decoder goes while the device stands still.
        QTRY_VERIFY_WITH_TIMEOUT(!probe::preparingDecoderOpen(id), kPatienceMs);
        QCOMPARE(probe::preparedSlots(id).size(), std::size_t(4));

        QCOMPARE(layer().play(id, 0, nullptr, 0, 0), MCIERR_NO_ERROR);
        QVERIFY(probe::preparedSlots(id).empty());
        QCOMPARE(layer().stop(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Closing a device ends its preparing: once let on, the held thread decodes no further
    // picture and ends.
    void closeCancelsPreparing()
    {
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 50, 2);
        const int threadsBefore = seam::liveWorkerThreads();
        const auto hold = std::make_shared<ThreadGate>();
        const auto calls = std::make_shared<std::atomic<int>>(0);
        hold->close();
        seam::setPrepareStall([hold, calls] {
            calls->fetch_add(1);
            hold->pass();
        });
        const MCIDEVICEID id = openMade(dir_, "cancelled.avi", made);
        if (id == 0) {
            hold->open();
            seam::setPrepareStall({});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(hold->held(), 1, kPatienceMs);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        const int heldCalls = calls->load();
        hold->open();
        QTRY_COMPARE(seam::liveWorkerThreads(), threadsBefore);
        seam::setPrepareStall({});
        QCOMPARE(calls->load(), heldCalls);
    }

    // A play lets the preparing thread's decoder go even while the media thread is still busy
    // positioning for that play, so the two decoders are not both at their largest at once.
    void playEndsPreparingBehindABusyPositioning()
    {
        HeldThreads held(false);
        const MCIDEVICEID id = openMade(dir_, "play-ends-preparing.avi", videoRecipe("mpeg4", kFrames, 50, 2));
        if (id == 0)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(held.preparing->held(), 1, kPatienceMs);
        QVERIFY(probe::preparingDecoderOpen(id));
        held.holdPositioning();
        // A play from elsewhere: the media thread positions for it and is held there.
        QCOMPARE(layer().play(id, MCI_FROM, nullptr, 60, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(held.positioning->held(), 1, kPatienceMs);
        held.preparing->open();
        QTRY_VERIFY_WITH_TIMEOUT(!probe::preparingDecoderOpen(id), kPatienceMs);
        QCOMPARE(held.positioning->held(), 1);
        held.release();
        QCOMPARE(layer().stop(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // One background decoder at a time: when a busy media thread lets the search for the last
    // picture start before the first preparing pass is over, that pass ends and lets its
    // decoder go while the search decodes.
    void tailSearchTakesTheBackgroundDecoder()
    {
        HeldThreads held(true);
        const MCIDEVICEID id = openMade(dir_, "tail-takes-turn.avi", videoRecipe("mpeg4", kFrames, 50, 2));
        if (id == 0)
            return;
        QTRY_COMPARE_WITH_TIMEOUT(held.preparing->held(), 1, kPatienceMs);
        QVERIFY(probe::preparingDecoderOpen(id));
        held.holdPositioning();
        // A positioning where the device stands: the pictures wanted stay the same, and the
        // media thread is busy, held there.
        QCOMPARE(layer().seek(id, MCI_TO, nullptr, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(held.positioning->held(), 1, kPatienceMs);
        QTRY_COMPARE_WITH_TIMEOUT(held.searching->held(), 1, kPatienceMs);
        held.preparing->open();
        QTRY_VERIFY_WITH_TIMEOUT(!probe::preparingDecoderOpen(id), kPatienceMs);
        QCOMPARE(held.searching->held(), 1);
        held.release();
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // A device standing still holds one decoder, not two: the play decoder is let go while the
    // next moves are prepared, and opened again where the device stands once they are, so a
    // play goes on from there.
    void standingStillHoldsOneDecoder()
    {
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 50, 2);
        MCIDEVICEID id = 0;
        {
            HeldThreads held(false);
            id = openMade(dir_, "one-decoder.avi", made);
            if (id == 0)
                return;
            QTRY_COMPARE_WITH_TIMEOUT(held.preparing->held(), 1, kPatienceMs);
            QVERIFY(probe::preparingDecoderOpen(id));
            QVERIFY(!probe::playDecoderOpen(id));
        }
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 10) && !probe::preparingDecoderOpen(id) && probe::playDecoderOpen(id),
                                 kPatienceMs);
        {
            // A jump where nothing is prepared: the media thread decodes it, then lets go.
            HeldThreads held(false);
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 55), MCIERR_NO_ERROR);
            QTRY_COMPARE_WITH_TIMEOUT(held.preparing->held(), 1, kPatienceMs);
            QVERIFY(!probe::playDecoderOpen(id));
        }
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, 65) && prepared(id, 45) && !probe::preparingDecoderOpen(id)
                                     && probe::playDecoderOpen(id),
                                 kPatienceMs);
        QCOMPARE(layer().play(id, MCI_WAIT | MCI_TO, nullptr, 0, 60), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 60u);
        QCOMPARE(shownNumber(id), expectedNumber(59, made));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // A paused play keeps its reader a moment, then the next moves around the paused place are
    // prepared like anywhere else, and the play goes on from exactly there.
    void pausedPlayPreparesAfterAMoment()
    {
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 25, 2);
        const MCIDEVICEID id = openMade(dir_, "paused.avi", made);
        if (id == 0)
            return;
        QCOMPARE(layer().play(id, 0, nullptr, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id, MCI_STATUS_POSITION) >= 30, kPatienceMs);
        QCOMPARE(layer().pause(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        const std::int64_t paused = status(id, MCI_STATUS_POSITION);
        QVERIFY(paused + std::int64_t(kStep) < kFrames);
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, paused - kStep) && prepared(id, paused + kStep)
                                     && !probe::preparingDecoderOpen(id) && probe::playDecoderOpen(id),
                                 kPatienceMs);
        const std::uint32_t to = std::uint32_t(paused) + 3;
        QCOMPARE(layer().play(id, MCI_WAIT | MCI_TO, nullptr, 0, to), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), to);
        QCOMPARE(shownNumber(id), expectedNumber(to - 1, made));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // A press whose picture a preparing pass under way is about to make waits for that pass
    // rather than decoding the same pictures a second time.
    void pressWaitsForThePictureOnItsWay()
    {
        const auto gate = std::make_shared<ThreadGate>();
        gate->close();
        // Held at its first picture until the press is on its way.
        seam::setPrepareStall([gate] { gate->pass(); });
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 50, 2);
        const MCIDEVICEID id = openMade(dir_, "on-its-way.avi", made);
        if (id != 0) {
            QTRY_COMPARE_WITH_TIMEOUT(gate->held(), 1, kPatienceMs);
            const std::int64_t served = probe::preparedShownCount(id);
            std::thread opener([gate] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                gate->open();
            });
            const MCIERROR stepped = stepBy(id, false);
            opener.join();
            QCOMPARE(stepped, MCIERR_NO_ERROR);
            QCOMPARE(probe::preparedShownCount(id), served + 1);
            QCOMPARE(status(id, MCI_STATUS_POSITION), kStep);
            QCOMPARE(shownNumber(id), expectedNumber(kStep, made));
            QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        }
        gate->open();
        seam::setPrepareStall({});
    }

    // The search for the last picture keeps, on its way through the last keyframe interval,
    // the pictures of one and two steps back from the end: going to the end and back shows
    // them at once, even with the preparing unable to decode anything. In a longer interval
    // the search passes over pictures between them, as an exact seek does; those kept and the
    // last one are still exact.
    void endsNeighboursComeFromTheSearch_data()
    {
        // Files whose last keyframe interval holds both pictures (the MPEG-4 encoder starts
        // an interval of its own near the end of a B-frame file of these patterns).
        QTest::addColumn<AviRecipe>("recipe");
        QTest::newRow("h264 b-frames") << videoRecipe("libx264", kFrames, 50, 3);
        AviRecipe dropped = videoRecipe("mpeg4", kFrames, 50, 0);
        dropped.droppedSlots = {79, 80, 90};
        QTest::newRow("mpeg4 dropped slots") << dropped;
        QTest::newRow("h264 b-frames, long interval") << videoRecipe("libx264", 300, 200, 3);
    }

    void endsNeighboursComeFromTheSearch()
    {
        QFETCH(AviRecipe, recipe);
        const MCIDEVICEID id = openMade(dir_, QString::fromLatin1(QTest::currentDataTag()) + "-near-end.avi", recipe);
        if (id == 0)
            return;
        const int length = recipe.frames;
        const int step = length / 10;
        // The first pass goes before the search; once it is over, the preparing is held.
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, step) && prepared(id, 2 * step), kPatienceMs);
        HeldThreads held(false);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), expectedNumber(length - 1, recipe));
        QTRY_VERIFY_WITH_TIMEOUT(prepared(id, length - step) && prepared(id, length - 2 * step), kPatienceMs);
        std::int64_t served = probe::preparedShownCount(id);
        for (const int target : {length - step, length - 2 * step}) {
            QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, std::uint32_t(step)),
                     MCIERR_NO_ERROR);
            QCOMPARE(probe::preparedShownCount(id), ++served);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(target));
            QCOMPARE(shownNumber(id), expectedNumber(target, recipe));
        }
        held.release();
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // An untimed run converts every picture from where the device stands, also when a
    // prepared picture brought it there and left the play reader behind.
    void untimedRunStartsWhereTheDeviceStands_data()
    {
        QTest::addColumn<bool>("usePrepared");
        QTest::newRow("positioned") << false;
        QTest::newRow("prepared") << true;
    }

    void untimedRunStartsWhereTheDeviceStands()
    {
        QFETCH(bool, usePrepared);
        const AviRecipe made = videoRecipe("mpeg4", kFrames, 25, 2);
        const MCIDEVICEID id = openMade(dir_, QString("untimed-%1.avi").arg(usePrepared), made);
        if (id == 0)
            return;
        const std::int64_t served = probe::preparedShownCount(id);
        if (usePrepared) {
            QTRY_VERIFY_WITH_TIMEOUT(prepared(id, kStep), kPatienceMs);
            QCOMPARE(stepBy(id, false), MCIERR_NO_ERROR);
        } else {
            const HeldThreads held(false);
            QCOMPARE(stepBy(id, false), MCIERR_NO_ERROR);
        }
        QCOMPARE(probe::preparedShownCount(id), served + (usePrepared ? 1 : 0));
        const std::int64_t before = media::bench::stats(id).shown;
        QVERIFY(media::bench::playUntimed(id));
        QCOMPARE(media::bench::stats(id).shown - before, std::int64_t(kFrames - kStep - 1));
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(kFrames));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(EnginePreparedTest)
#include "test_engine_prepared.moc"
