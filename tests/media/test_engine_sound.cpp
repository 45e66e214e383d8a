// Sound of a playing video on the test run's sound server (skipped without one): the monitor
// of the server's sink is recorded while a file with a 440 Hz tone plays, and the tone must
// be there, at its pitch and length, and begin together with the pictures (within 100 ms).
#include "EngineTestKit.h"
#include "PrivateSoundServer.h"
#include "SinkMonitor.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

constexpr int kRate = testsound::SinkMonitor::kRate;

// Writes a file of `frames` pictures with a 440 Hz tone into `dir` and opens it with sound;
// 0 when either fails.
MCIDEVICEID openToneFile(const QTemporaryDir& dir, const char* name, int frames)
{
    AviRecipe recipe;
    recipe.videoCodec = "mjpeg";
    recipe.frames = frames;
    recipe.audioCodec = "pcm_s16le";
    recipe.sampleRate = kRate;
    recipe.toneHz = 440.0;
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (!testavi::makeAvi(path, recipe))
        return 0;
    probe::setSilent(false);
    MCIDEVICEID id = 0;
    const MCIERROR opened = openFile(path, &id);
    probe::setSilent(true);
    return opened == MCIERR_NO_ERROR ? id : 0;
}

bool loudIn(const std::vector<std::int16_t>& samples)
{
    return std::any_of(samples.begin(), samples.end(), [](std::int16_t s) { return std::abs(int(s)) > 1000; });
}

std::vector<std::int16_t> recorded(testsound::SinkMonitor& recording)
{
    recording.stop();
    return recording.firstChannel();
}

}  // namespace

class EngineSoundTest : public QObject {
    Q_OBJECT

private slots:
    void toneStartsWithThePictures()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("no sound server for this run");
        QTemporaryDir dir;
        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 40;
        recipe.audioCodec = "pcm_s16le";
        recipe.sampleRate = kRate;
        recipe.toneHz = 440.0;
        const QString path = dir.filePath("tone.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(path, recipe, &error), qPrintable(error));

        // The device plays on the server's default sink, so its monitor is what is heard.
        testsound::SinkMonitor recording(QStringLiteral("@DEFAULT_MONITOR@"), 1);
        if (!recording.start())
            QSKIP("the sink's monitor cannot be recorded");
        probe::setSilent(false);
        MCIDEVICEID id = 0;
        const MCIERROR opened = openFile(path, &id);
        probe::setSilent(true);
        QCOMPARE(opened, MCIERR_NO_ERROR);

        NoticeLog log;
        const qsizetype atPlay = recording.frames();
        QElapsedTimer sincePlay;
        sincePlay.start();
        QCOMPARE(layer().play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        // When picture 1 appears, media time is one frame: the pictures began 40 ms before.
        double picturesBegan = -1;
        while (log.notices.empty() && sincePlay.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            if (picturesBegan < 0 && status(id, MCI_STATUS_POSITION) >= 1)
                picturesBegan = sincePlay.nsecsElapsed() / 1e9 - 1.0 / recipe.fpsNum;
        }
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL});
        QVERIFY(picturesBegan >= 0);
        QTest::qWait(300);  // the tail of the tone through the server
        recording.stop();
        const std::vector<std::int16_t> samples = recording.firstChannel();
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);

        const auto loud = [](std::int16_t s) { return std::abs(int(s)) > 1000; };
        const auto first = std::find_if(samples.begin() + atPlay, samples.end(), loud);
        QVERIFY2(first != samples.end(), "no tone reached the sink");
        const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base() - 1;
        // Pitch over the first 0.3 s: zero crossings, two per cycle.
        const auto pitchEnd = std::min(last, first + kRate * 3 / 10);
        int crossings = 0;
        for (auto it = first + 1; it <= pitchEnd; ++it)
            crossings += (*(it - 1) < 0) != (*it < 0);
        const double hz = crossings / 2.0 / (double(pitchEnd - first + 1) / kRate);
        const double seconds = double(last - first + 1) / kRate;
        QVERIFY2(std::abs(hz - 440.0) < 10.0, qPrintable(QString("tone at %1 Hz").arg(hz)));
        const double expected = double(recipe.frames) / recipe.fpsNum;
        QVERIFY2(std::abs(seconds - expected) < 0.15, qPrintable(QString("tone lasted %1 s").arg(seconds)));
        const double toneBegan = double(first - samples.begin() - atPlay) / kRate;
        qInfo("tone began %.0f ms after the pictures", (toneBegan - picturesBegan) * 1000.0);
        QVERIFY2(std::abs(toneBegan - picturesBegan) <= 0.1,
                 qPrintable(QString("tone began at %1 s, pictures at %2 s").arg(toneBegan).arg(picturesBegan)));
    }

    // A stopped sound server holds neither the pictures nor the end of the play, and the
    // sound comes back when it is continued.
    void stoppedServerDoesNotHoldThePictures()
    {
        PrivateSoundServer server;
        REQUIRE_PRIVATE_SOUND_SERVER(server.start());
        const auto clients = server.pointClientsHere();
        QTemporaryDir dir;
        const MCIDEVICEID id = openToneFile(dir, "twelve.avi", 300);  // 12 s
        QVERIFY(id != 0);

        NoticeLog log;
        QElapsedTimer sincePlay;
        sincePlay.start();
        QCOMPARE(layer().play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id, MCI_STATUS_POSITION) >= 75, 10000);
        server.signal(SIGSTOP);
        const std::uint32_t atStop = status(id, MCI_STATUS_POSITION);
        QElapsedTimer stopped;
        stopped.start();
        while (stopped.elapsed() < 6000 && log.notices.empty())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::uint32_t atContinue = status(id, MCI_STATUS_POSITION);
        server.signal(SIGCONT);
        // Six seconds of pictures went by while the server stood still.
        QVERIFY2(atContinue >= atStop + 100, qPrintable(QString("from %1 to %2").arg(atStop).arg(atContinue)));

        testsound::SinkMonitor recording(QStringLiteral("@DEFAULT_MONITOR@"), 1);
        QVERIFY(recording.start());
        while (log.notices.empty() && sincePlay.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const qint64 took = sincePlay.elapsed();
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL});
        qInfo("12 s with the server stopped for 6 s played in %lld ms", took);
        QVERIFY2(took < 16000, qPrintable(QString("took %1 ms").arg(took)));
        QVERIFY2(loudIn(recorded(recording)), "no sound after the server was continued");
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // A server that went away and came back is used again when the file is played again.
    void restartedServerIsUsedAgain()
    {
        PrivateSoundServer server;
        REQUIRE_PRIVATE_SOUND_SERVER(server.start());
        const auto clients = server.pointClientsHere();
        QTemporaryDir dir;
        const MCIDEVICEID id = openToneFile(dir, "again.avi", 75);  // 3 s
        QVERIFY(id != 0);

        QCOMPARE(layer().play(id, 0, nullptr, 0, 0), MCIERR_NO_ERROR);
        QTRY_VERIFY_WITH_TIMEOUT(status(id, MCI_STATUS_POSITION) >= 25, 10000);
        server.kill();
        QVERIFY(server.start());
        QCOMPARE(layer().stop(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0), MCIERR_NO_ERROR);

        testsound::SinkMonitor recording(QStringLiteral("@DEFAULT_MONITOR@"), 1);
        QVERIFY(recording.start());
        NoticeLog log;
        QCOMPARE(layer().play(id, MCI_NOTIFY, &log, 0, 0), MCIERR_NO_ERROR);
        QElapsedTimer sincePlay;
        sincePlay.start();
        while (log.notices.empty() && sincePlay.elapsed() < 15000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL});
        QVERIFY2(loudIn(recorded(recording)), "the restarted server got no sound");
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }
};

QTEST_MAIN(EngineSoundTest)
#include "test_engine_sound.moc"
