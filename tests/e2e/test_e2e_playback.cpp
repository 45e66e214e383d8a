// A user's whole road: Start, choose a file in the dialog, Play, watch and hear it to the end,
// read "Afspilning afsluttet". The real program, the real media layer, a real X server with a
// window manager and a sound server with a null sink whose monitor we record.
#include "AviMaker.h"
#include "E2eBar.h"
#include "E2eDesktop.h"
#include "OwnDesktop.h"
#include "SinkMonitor.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <utility>

using e2e::BarLook;
using e2e::nothingEnabled;
using e2e::playEnabledOnly;
using e2e::playingLook;
using e2e::waitForBar;

class PlaybackE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString video_;
    QString longVideo_;  // long enough to be still playing whatever a test does meanwhile

    // Alt+F4 on the main window: the program must end, and end well.
    static bool closesWithExitCodeZero(e2e::Player& player, const QString& window)
    {
        e2e::focus(window);
        e2e::key("alt+F4");
        return player.waitForExit(10000) && player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        if (!e2e::haveDesktop())
            QSKIP("no X server to drive");
        QVERIFY(dir_.isValid());
        // Spaces in the name: it must reach the media layer unchanged. (Names with Danish
        // letters are covered below the window: xdotool cannot type them reliably.)
        video_ = dir_.filePath("Min lille film.avi");
        testavi::AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 50;  // 2 s at 25 fps
        // As large as the screen: its window is shrunk to fit beside the player's, and the
        // controls must still be there to click.
        recipe.width = 1024;
        recipe.height = 768;
        recipe.audioCodec = "pcm_s16le";
        recipe.toneHz = 440;
        QString error;
        QVERIFY2(testavi::makeAvi(video_, recipe, &error), qPrintable(error));

        longVideo_ = dir_.filePath("Lang film.avi");
        testavi::AviRecipe longRecipe;
        longRecipe.videoCodec = "mjpeg";
        longRecipe.frames = 750;  // 30 s at 25 fps
        longRecipe.audioCodec = "pcm_s16le";
        longRecipe.toneHz = 440;
        QVERIFY2(testavi::makeAvi(longVideo_, longRecipe, &error), qPrintable(error));
    }

    void playsToTheEndWithSoundAndSaysSo()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(waitForBar(*window, nothingEnabled, nullptr, 5000));

        QVERIFY(e2e::chooseFile(*window, video_));
        QVERIFY2(e2e::waitForWindow("Min lille film", 10000), "no video window for the opened file");
        BarLook bar;
        QVERIFY(waitForBar(*window, playEnabledOnly, &bar));

        testsound::SinkMonitor recorder;
        const bool recordSound = e2e::haveSoundServer() && recorder.start();
        const QRect client = e2e::clientRect(*window);
        e2e::click(client.x() + bar.play.centre.x(), client.y() + bar.play.centre.y());
        const qint64 clickedAt = QDateTime::currentMSecsSinceEpoch();

        QVERIFY(waitForBar(*window, playingLook));
        const auto info = e2e::waitForWindow("^Information$", 15000);
        QVERIFY2(info, "no \"Afspilning afsluttet\" box after playing to the end");
        const qint64 endedAt = QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(endedAt - clickedAt >= 1500, "the box came before the video could have played");
        recorder.stop();

        if (recordSound) {
            const auto tone = e2e::analyseTone(recorder.firstChannel());
            QVERIFY2(tone.seconds > 1.5, qPrintable(QString("only %1 s of sound reached the sink").arg(tone.seconds)));
            QVERIFY2(qAbs(tone.frequencyHz - 440) < 20, qPrintable(QString("tone at %1 Hz").arg(tone.frequencyHz)));
        }

        e2e::focus(*info);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));
        QVERIFY(waitForBar(*window, playEnabledOnly));

        QVERIFY(closesWithExitCodeZero(player, *window));
    }

    void refusedFileShowsErrorAndStartWorksAgain()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);

        QVERIFY(e2e::chooseFile(*window, dir_.filePath("findes ikke.avi")));
        const auto error = e2e::waitForWindow("^video$", 10000);
        QVERIFY2(error, "no error box for a file that does not exist");
        e2e::focus(*error);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^video$", 5000));
        QVERIFY(waitForBar(*window, nothingEnabled));

        // Start works again; Escape cancels.
        e2e::focus(*window);
        e2e::key("s");
        QVERIFY(e2e::waitForWindow("^Åbn$", 10000));
        e2e::key("Escape");
        QVERIFY(e2e::waitForNoWindow("^Åbn$", 5000));

        QVERIFY(closesWithExitCodeZero(player, *window));
    }

    // Starts the player on the long video and plays it, with its sound stream on the server
    // when there is one (*sound says); false when it does not get so far.
    bool startPlayingLongVideo(e2e::Player& player, bool* sound)
    {
        if (!player.start())
            return false;
        const auto window = player.mainWindow();
        if (!window)
            return false;
        if (!e2e::chooseFile(*window, longVideo_))
            return false;
        BarLook bar;
        if (!waitForBar(*window, playEnabledOnly, &bar))
            return false;
        const QRect client = e2e::clientRect(*window);
        e2e::click(client.x() + bar.play.centre.x(), client.y() + bar.play.centre.y());
        if (!waitForBar(*window, playingLook))
            return false;
        *sound = e2e::haveSoundServer();
        return !*sound || QTest::qWaitFor([&] { return e2e::hasSoundStream(player.pid()); }, 5000);
    }

    // Logoff, shutdown or `kill` while a video plays: the program ends as when its window is
    // closed, the device closed on the way and its sound stream with it.
    void terminationSignalWhilePlayingEndsCleanly_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationSignalWhilePlayingEndsCleanly()
    {
        QFETCH(int, number);
        e2e::Player player;
        bool sound = false;
        QVERIFY2(startPlayingLongVideo(player, &sound), "the long video did not start playing with its sound");
        const qint64 pid = player.pid();

        player.signal(number);
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
        QVERIFY(e2e::waitForNoWindow("Lang film", 3000));
        if (sound)
            QVERIFY(!e2e::hasSoundStream(pid));
    }

    // The X server goes away while a video plays (it crashed, or was stopped): the program can
    // show nothing any more and ends, without hanging or crashing, and leaves no sound stream
    // behind.
    void lostDisplayWhilePlayingLeavesNothingBehind()
    {
        e2e::OwnDesktop desktop;
        QVERIFY2(desktop.start(), qPrintable(desktop.error()));
        e2e::Player player;
        bool sound = false;
        QVERIFY2(startPlayingLongVideo(player, &sound), "the long video did not start playing with its sound");
        const qint64 pid = player.pid();

        desktop.stopServer();
        QVERIFY2(player.waitForExit(10000), "the player outlived its X server");
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        if (sound)
            QVERIFY(!e2e::hasSoundStream(pid));
    }

    void closingWhilePlayingEndsCleanlyAndSilences()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(e2e::chooseFile(*window, video_));
        BarLook bar;
        QVERIFY(waitForBar(*window, playEnabledOnly, &bar));
        const QRect client = e2e::clientRect(*window);
        e2e::click(client.x() + bar.play.centre.x(), client.y() + bar.play.centre.y());
        QVERIFY(waitForBar(*window, playingLook));

        QVERIFY(closesWithExitCodeZero(player, *window));
        QVERIFY(e2e::waitForNoWindow("Min lille film", 3000));
    }
};

QTEST_GUILESS_MAIN(PlaybackE2e)
#include "test_e2e_playback.moc"
