// The layer's wait cap with a media thread that stops answering (as one blocked in a read
// from a hung network share would): every command comes back within about ten seconds, a
// waiting one with an error, closing lets the stuck thread go, and other devices go on
// working meanwhile.
#include "EngineTestKit.h"
#include "ThreadGate.h"
#include "worker/WorkerSeam.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

// Generous: the cap is about ten seconds; this only tells "answers" from "hangs".
constexpr qint64 kAnswerMs = 14000;

// Runs a command and says how long it kept the GUI thread.
qint64 timed(const std::function<void()>& command)
{
    QElapsedTimer clock;
    clock.start();
    command();
    return clock.elapsed();
}

}  // namespace

class EngineWaitCapTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 30;
        good_ = dir_.filePath("good.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(good_, recipe, &error), qPrintable(error));
        gate_ = std::make_shared<ThreadGate>();
        seam::setWorkerStall([gate = gate_] { gate->pass(); });
        threadsBefore_ = seam::liveWorkerThreads();
    }

    void cleanupTestCase()
    {
        // The threads that were let go end once their read "returns".
        gate_->open();
        QTRY_COMPARE_WITH_TIMEOUT(seam::liveWorkerThreads(), threadsBefore_, kAnswerMs);
        seam::setWorkerStall({});
    }

    void cleanup() { gate_->open(); }

    // The file never opens: the open gives up in time and leaves nothing behind.
    void openThatNeverAnswers()
    {
        gate_->close();
        MCIDEVICEID id = 0;
        MCIERROR result = MCIERR_NO_ERROR;
        const qint64 took = timed([&] { result = openFile(good_, &id); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_WAIT_TIMEOUT);
        QCOMPARE(id, MCIDEVICEID(0));
        QCOMPARE(gate_->held(), 1);
        gate_->open();
        anotherDeviceWorks();
    }

    // The file opened, then the media thread stops answering during a seek.
    void seekThatNeverAnswers()
    {
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(good_, &id), MCIERR_NO_ERROR);
        gate_->close();
        NoticeLog log;
        MCIERROR result = MCIERR_NO_ERROR;
        qint64 took = timed([&] { result = layer().seek(id, MCI_WAIT | MCI_NOTIFY | MCI_TO, &log, 20); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_WAIT_TIMEOUT);
        QTRY_COMPARE(gate_->held(), 1);

        // Every further command answers at once or within the cap; none waits for ever.
        std::uint32_t mode = 0;
        took = timed([&] { mode = status(id, MCI_STATUS_MODE); });
        QVERIFY(took < kAnswerMs);
        QCOMPARE(mode, MCI_MODE_SEEK);
        took = timed([&] { result = layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, 1); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_WAIT_TIMEOUT);
        // A play and a pause behind the stuck seek never start; as commands that ran into the
        // cap they still get their one notice each.
        NoticeLog cut;
        took = timed([&] { result = layer().play(id, MCI_NOTIFY, &cut, 0, 0); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_WAIT_TIMEOUT);
        took = timed([&] { result = layer().pause(id, MCI_WAIT | MCI_NOTIFY, &cut); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_WAIT_TIMEOUT);
        QTRY_COMPARE(cut.notices.size(), std::size_t(2));
        QCOMPARE(cut.values(), (std::vector<std::uint32_t>{MCI_NOTIFY_ABORTED, MCI_NOTIFY_ABORTED}));
        took = timed([&] { result = layer().stop(id, MCI_WAIT, nullptr); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_MODE), MCI_MODE_STOP);
        // The notify seek was cut off by the step after it: exactly one notice, aborted.
        QTRY_COMPARE(log.notices.size(), std::size_t(1));
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_ABORTED});

        took = timed([&] { result = layer().close(id, MCI_WAIT, nullptr); });
        QVERIFY2(took < kAnswerMs, qPrintable(QString::number(took)));
        QCOMPARE(result, MCIERR_NO_ERROR);
        gate_->open();
        anotherDeviceWorks();
        QCOMPARE(log.notices.size(), std::size_t(1));
    }

private:
    void anotherDeviceWorks()
    {
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(good_, &id), MCIERR_NO_ERROR);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), 29);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    QTemporaryDir dir_;
    QString good_;
    std::shared_ptr<ThreadGate> gate_;
    int threadsBefore_ = 0;
};

QTEST_MAIN(EngineWaitCapTest)
#include "test_engine_waitcap.moc"
