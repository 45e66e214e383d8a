// Real-time playback with the real engine: play to the end, stop, pause and resume, plays
// that replace or cut off one another, seeks and closes during play, the user closing the
// video window — each with the notices it must post (one per notify command, the right
// value, in order) and the mode they must leave, as a notice's handler would see it.
#include "EngineTestKit.h"
#include "testing/BenchHooks.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

constexpr int kPlayTimeout = 8000;

// Also records the device's mode at the moment each notice is handled.
class ModeLog : public NoticeLog {
public:
    std::vector<std::uint32_t> modes;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == MciNotifyEvent::eventType())
            modes.push_back(status(static_cast<MciNotifyEvent*>(event)->device(), MCI_STATUS_MODE));
        return NoticeLog::event(event);
    }
};

using Values = std::vector<std::uint32_t>;

}  // namespace

class EnginePlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
        recipe_.videoCodec = "mpeg4";
        recipe_.frames = 25;
        recipe_.gop = 10;
        recipe_.bframes = 2;
        video_ = dir_.filePath("play.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(video_, recipe_, &error), qPrintable(error));
    }

    void init() { QVERIFY(openFile(video_, &id_) == MCIERR_NO_ERROR); }

    void cleanup()
    {
        if (id_)
            layer().close(id_, MCI_WAIT, nullptr);
        id_ = 0;
        deliverPosted();
    }

    void playToTheEnd()
    {
        ModeLog log;
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_PLAY);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(1), kPlayTimeout);
        QCOMPARE(log.values(), Values{MCI_NOTIFY_SUCCESSFUL});
        QCOMPARE(log.modes, Values{MCI_MODE_STOP});
        QCOMPARE(status(id_, MCI_STATUS_POSITION), std::uint32_t(recipe_.frames));
        QCOMPARE(shownNumber(id_), recipe_.frames - 1);
        QVERIFY(bench::stats(id_).shown > recipe_.frames / 2);
        // Nothing more arrives.
        QTest::qWait(100);
        QCOMPARE(log.notices.size(), std::size_t(1));

        // At the end a play completes at once, still with exactly one notice.
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
        QCOMPARE(log.notices.size(), std::size_t(1));
        deliverPosted();
        QCOMPARE(log.values(), (Values{MCI_NOTIFY_SUCCESSFUL, MCI_NOTIFY_SUCCESSFUL}));
    }

    void stopKeepsThePosition()
    {
        ModeLog log;
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id_, MCI_STATUS_POSITION) >= 5, kPlayTimeout);
        QCOMPARE(layer().stop(id_, MCI_WAIT | MCI_NOTIFY, &log), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
        const std::uint32_t stoppedAt = status(id_, MCI_STATUS_POSITION);
        QVERIFY(stoppedAt >= 5 && stoppedAt < std::uint32_t(recipe_.frames));
        QCOMPARE(shownNumber(id_), int(stoppedAt));
        deliverPosted();
        QCOMPARE(log.values(), (Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL}));
        QCOMPARE(log.modes, (Values{MCI_MODE_STOP, MCI_MODE_STOP}));

        // Play again: on from where it stopped, to the end.
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(3), kPlayTimeout);
        QCOMPARE(log.values().back(), MCI_NOTIFY_SUCCESSFUL);
        QCOMPARE(status(id_, MCI_STATUS_POSITION), std::uint32_t(recipe_.frames));
    }

    void pauseAndResume()
    {
        ModeLog log;
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id_, MCI_STATUS_POSITION) >= 3, kPlayTimeout);
        QCOMPARE(layer().pause(id_, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_PAUSE);
        deliverPosted();
        QCOMPARE(log.values(), Values{MCI_NOTIFY_ABORTED});
        QCOMPARE(log.modes, Values{MCI_MODE_PAUSE});
        const std::uint32_t pausedAt = status(id_, MCI_STATUS_POSITION);

        QCOMPARE(layer().resume(id_, MCI_NOTIFY, &log), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_PLAY);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(2), kPlayTimeout);
        QCOMPARE(log.values(), (Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL}));
        QCOMPARE(status(id_, MCI_STATUS_POSITION), std::uint32_t(recipe_.frames));
        QVERIFY(pausedAt < std::uint32_t(recipe_.frames));
        // Resuming a device that is not paused fails and posts nothing.
        QCOMPARE(layer().resume(id_, MCI_NOTIFY, &log), MCIERR_NOT_PLAYING);
        deliverPosted();
        QCOMPARE(log.notices.size(), std::size_t(2));
    }

    // Commands that meet a running play: what the play's notice becomes, what the new
    // command gets, in order.
    void interruptions_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<Values>("expected");
        QTest::addColumn<std::uint32_t>("modeAfter");
        QTest::newRow("same play again") << "play" << Values{MCI_NOTIFY_SUPERSEDED, MCI_NOTIFY_SUCCESSFUL} << MCI_MODE_STOP;
        QTest::newRow("play from elsewhere") << "play from" << Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL} << MCI_MODE_STOP;
        QTest::newRow("seek") << "seek" << Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL} << MCI_MODE_STOP;
        QTest::newRow("step") << "step" << Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL} << MCI_MODE_STOP;
        QTest::newRow("close") << "close" << Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL} << 0u;
    }

    void interruptions()
    {
        QFETCH(QString, command);
        QFETCH(Values, expected);
        QFETCH(std::uint32_t, modeAfter);
        NoticeLog log;
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id_, MCI_STATUS_POSITION) >= 2, kPlayTimeout);
        QPointer<QWidget> window = probe::videoWindow(id_);
        if (command == "play") {
            QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        } else if (command == "play from") {
            QCOMPARE(layer().play(id_, MCI_NOTIFY | MCI_FROM, &log, 20, 0), MCIERR_NO_ERROR);
        } else if (command == "seek") {
            QCOMPARE(layer().seek(id_, MCI_WAIT | MCI_NOTIFY | MCI_TO, &log, 7), MCIERR_NO_ERROR);
            QCOMPARE(status(id_, MCI_STATUS_POSITION), 7u);
            QCOMPARE(shownNumber(id_), 7);
        } else if (command == "step") {
            const std::uint32_t before = status(id_, MCI_STATUS_POSITION);
            QCOMPARE(layer().step(id_, MCI_WAIT | MCI_NOTIFY | MCI_ANIM_STEP_FRAMES, &log, 2), MCIERR_NO_ERROR);
            const std::uint32_t after = status(id_, MCI_STATUS_POSITION);
            QVERIFY2(after >= before + 2 && after <= before + 4, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
            QCOMPARE(shownNumber(id_), int(after));
        } else {
            QCOMPARE(layer().close(id_, MCI_WAIT | MCI_NOTIFY, &log), MCIERR_NO_ERROR);
            id_ = 0;
            QVERIFY(window.isNull());
        }
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), expected.size(), kPlayTimeout);
        QCOMPARE(log.values(), expected);
        if (id_) {
            QCOMPARE(status(id_, MCI_STATUS_MODE), modeAfter);
            QTest::qWait(50);
            QCOMPARE(log.notices.size(), expected.size());
        }
    }

    // Seeks sent without waiting: the call returns at once, the mode says seeking until the
    // picture is there, and a newer seek cuts off an older one still running.
    void seeksWithoutWaiting()
    {
        ModeLog log;
        QCOMPARE(layer().seek(id_, MCI_NOTIFY | MCI_TO, &log, 20), MCIERR_NO_ERROR);
        QCOMPARE(layer().seek(id_, MCI_NOTIFY | MCI_TO, &log, 9), MCIERR_NO_ERROR);
        QVERIFY(log.notices.empty());
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(2), kPlayTimeout);
        QCOMPARE(log.values(), (Values{MCI_NOTIFY_ABORTED, MCI_NOTIFY_SUCCESSFUL}));
        QCOMPARE(log.modes.back(), MCI_MODE_STOP);
        QCOMPARE(status(id_, MCI_STATUS_POSITION), 9u);
        QCOMPARE(shownNumber(id_), 9);
        // A play right behind a running seek starts from its target.
        QCOMPARE(layer().seek(id_, MCI_TO, nullptr, 18), MCIERR_NO_ERROR);
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(3), kPlayTimeout);
        QCOMPARE(log.values().back(), MCI_NOTIFY_SUCCESSFUL);
        QCOMPARE(status(id_, MCI_STATUS_POSITION), std::uint32_t(recipe_.frames));
        QVERIFY(bench::stats(id_).shown <= std::int64_t(recipe_.frames - 18 + 1));
    }

    void playARange()
    {
        NoticeLog log;
        QCOMPARE(layer().play(id_, MCI_NOTIFY | MCI_FROM | MCI_TO, &log, 5, 15), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(1), kPlayTimeout);
        QCOMPARE(log.values(), Values{MCI_NOTIFY_SUCCESSFUL});
        QCOMPARE(status(id_, MCI_STATUS_POSITION), 15u);
        QCOMPARE(shownNumber(id_), 14);
        QCOMPARE(layer().play(id_, MCI_NOTIFY | MCI_FROM | MCI_TO, &log, 15, 5), MCIERR_OUTOFRANGE);
        QCOMPARE(layer().play(id_, MCI_NOTIFY | MCI_TO, &log, 0, 26), MCIERR_OUTOFRANGE);
        deliverPosted();
        QCOMPARE(log.notices.size(), std::size_t(1));
    }

    // A play that ends where it starts, sent while an earlier play still waits for the
    // picture it jumped to: the device stays where the later play put it, and shows it.
    void emptyPlayDuringAJump()
    {
        NoticeLog log;
        QCOMPARE(layer().seek(id_, MCI_WAIT | MCI_TO, nullptr, 5), MCIERR_NO_ERROR);
        QCOMPARE(layer().play(id_, MCI_FROM, nullptr, 20, 0), MCIERR_NO_ERROR);
        QCOMPARE(layer().play(id_, MCI_NOTIFY | MCI_FROM | MCI_TO, &log, 10, 10), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
        deliverPosted();
        QCOMPARE(log.values(), Values{MCI_NOTIFY_SUCCESSFUL});
        QTRY_COMPARE_WITH_TIMEOUT(shownNumber(id_), 10, kPlayTimeout);
        QCOMPARE(status(id_, MCI_STATUS_POSITION), 10u);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
    }

    // A file that claims one picture every three years: the play shows the first one and
    // waits, answering the bar, instead of overflowing the wait for the second.
    void glacialRate()
    {
        AviRecipe slow;
        slow.videoCodec = "rawvideo";
        slow.fpsNum = 1;
        slow.fpsDen = 100000000;
        slow.frames = 2;
        const QString path = makeFile(dir_, "glacial.avi", slow);
        if (path.isEmpty())
            return;
        MCIDEVICEID slowId = 0;
        QCOMPARE(openFile(path, &slowId), MCIERR_NO_ERROR);
        NoticeLog log;
        QCOMPARE(layer().play(slowId, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(shownNumber(slowId), 0, kPlayTimeout);
        QTest::qWait(200);
        QCOMPARE(status(slowId, MCI_STATUS_MODE), MCI_MODE_PLAY);
        QCOMPARE(status(slowId, MCI_STATUS_POSITION), 0u);
        QCOMPARE(layer().stop(slowId, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        deliverPosted();
        QCOMPARE(log.values(), Values{MCI_NOTIFY_ABORTED});
        QCOMPARE(layer().close(slowId, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    void playWithWait()
    {
        QCOMPARE(layer().play(id_, MCI_WAIT | MCI_FROM, nullptr, 15, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
        QCOMPARE(status(id_, MCI_STATUS_POSITION), std::uint32_t(recipe_.frames));
    }

    void userClosesTheWindow()
    {
        NoticeLog log;
        QPointer<QWidget> window = probe::videoWindow(id_);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(layer().play(id_, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id_, MCI_STATUS_POSITION) >= 2, kPlayTimeout);
        QVERIFY(window->close() == false);  // it hides, the device stays open
        QVERIFY(!window->isVisible());
        QCOMPARE(status(id_, MCI_STATUS_MODE), MCI_MODE_STOP);
        deliverPosted();
        QCOMPARE(log.values(), Values{MCI_NOTIFY_ABORTED});
        QCOMPARE(layer().seek(id_, MCI_WAIT | MCI_TO, nullptr, 4), MCIERR_NO_ERROR);
        QVERIFY(window->isVisible());
        QCOMPARE(shownNumber(id_), 4);
    }

    void deletedReceiverGetsNothing()
    {
        auto log = std::make_unique<NoticeLog>();
        QCOMPARE(layer().play(id_, MCI_NOTIFY, log.get(), 0, 0), MCIERR_NO_ERROR);
        log.reset();
        QCOMPARE(layer().stop(id_, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        auto other = std::make_unique<NoticeLog>();
        QCOMPARE(layer().seek(id_, MCI_WAIT | MCI_NOTIFY | MCI_TO, other.get(), 3), MCIERR_NO_ERROR);
        other.reset();
        deliverPosted();
        QCOMPARE(status(id_, MCI_STATUS_POSITION), 3u);
    }

    // Files with sound play to their end whether or not a sound server answers; a
    // sound-only device counts milliseconds.
    void soundFiles_data()
    {
        QTest::addColumn<QString>("videoCodec");
        QTest::addColumn<QString>("audioCodec");
        QTest::addColumn<bool>("silent");
        QTest::newRow("pcm, silent") << "mjpeg" << "pcm_s16le" << true;
        QTest::newRow("pcm, with sound if a server runs") << "mjpeg" << "pcm_s16le" << false;
        QTest::newRow("mp3, with sound if a server runs") << "mpeg4" << "libmp3lame" << false;
        QTest::newRow("sound only") << "" << "pcm_s16le" << false;
    }

    void soundFiles()
    {
        QFETCH(QString, videoCodec);
        QFETCH(QString, audioCodec);
        QFETCH(bool, silent);
        AviRecipe recipe;
        recipe.videoCodec = videoCodec;
        recipe.audioCodec = audioCodec;
        recipe.frames = 20;
        recipe.audioSeconds = 0.8;
        const QString path = dir_.filePath(QString("sound-%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'));
        QString error;
        if (!testavi::makeAvi(path, recipe, &error)) {
            if (error.startsWith("no audio encoder"))
                QSKIP(qPrintable(error));
            QFAIL(qPrintable(error));
        }
        probe::setSilent(silent);
        MCIDEVICEID id = 0;
        const MCIERROR opened = openFile(path, &id);
        probe::setSilent(true);
        QCOMPARE(opened, MCIERR_NO_ERROR);
        const std::uint32_t length = status(id, MCI_STATUS_LENGTH);
        ModeLog log;
        QCOMPARE(layer().play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(1), kPlayTimeout);
        QCOMPARE(log.values(), Values{MCI_NOTIFY_SUCCESSFUL});
        QCOMPARE(log.modes, Values{MCI_MODE_STOP});
        QCOMPARE(status(id, MCI_STATUS_POSITION), length);
        if (!videoCodec.isEmpty())
            QCOMPARE(shownNumber(id), recipe.frames - 1);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

private:
    QTemporaryDir dir_;
    AviRecipe recipe_;
    QString video_;
    MCIDEVICEID id_ = 0;
};

QTEST_MAIN(EnginePlayTest)
#include "test_engine_play.moc"
