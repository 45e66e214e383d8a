// The real layer says nothing on stderr while it opens and plays a file whose pictures the
// decoder complains about, and says what it opened when its logging category is switched on.
// The open and the play run in a child process of this program (without QtTest's message
// handler, as in the player), so what reaches its stderr is what a user's terminal would see.
#include "AviBytes.h"
#include "EngineTestKit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

constexpr char kChildVariable[] = "VIDEO_QUIET_CHILD_FILE";

// The child's whole work: open the file, play it to its end, close it. Exit code 0 when all
// of it went as expected.
int openAndPlay(const QString& path)
{
    MCIDEVICEID id = 0;
    if (openFile(path, &id) != MCIERR_NO_ERROR)
        return 2;
    NoticeLog log;
    if (layer().play(id, MCI_NOTIFY, &log, 0, 0) != MCIERR_NO_ERROR)
        return 3;
    QDeadlineTimer deadline(30000);
    while (log.notices.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (log.notices.empty())
        return 4;
    return layer().close(id, MCI_WAIT, nullptr) == MCIERR_NO_ERROR ? 0 : 5;
}

// Cinepak with sound, every third picture's data overwritten in its middle: the decoder
// reports each of them, and the layer plays on.
bool makeDamagedCinepak(const QString& path, QString* error)
{
    testavi::AviRecipe recipe;
    recipe.videoCodec = "cinepak";
    recipe.frames = 15;
    recipe.audioCodec = "pcm_u8";
    recipe.sampleRate = 22050;
    recipe.channels = 1;
    if (!testavi::makeAvi(path, recipe, error))
        return false;
    QByteArray bytes = testavi::readFile(path);
    int pictures = 0;
    int damaged = 0;
    for (const testavi::AviChunk& chunk : testavi::moviChunks(bytes)) {
        if (!chunk.picture() || chunk.size < 64 || pictures++ % 3 != 1)
            continue;
        // The frame and first strip headers (22 bytes) stay, so the decoder gets as far as
        // the strip's contents.
        bytes.replace(chunk.data() + 22, chunk.size - 22, QByteArray(chunk.size - 22, '\xff'));
        ++damaged;
    }
    if (damaged < 3) {
        *error = QStringLiteral("only %1 pictures damaged").arg(damaged);
        return false;
    }
    if (!testavi::writeFile(path, bytes)) {
        *error = QStringLiteral("could not write %1").arg(path);
        return false;
    }
    return true;
}

}  // namespace

class EngineQuietTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString damaged_;
    QString runtime_;

    struct Run {
        int exitCode = -1;
        QString stderrText;
    };

    Run runChild(const QString& loggingRules)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildVariable, damaged_);
        environment.remove("QT_LOGGING_RULES");
        // Qt's own word about a missing runtime folder is the desktop's business, not ours.
        if (!environment.contains("XDG_RUNTIME_DIR"))
            environment.insert("XDG_RUNTIME_DIR", runtime_);
        if (!loggingRules.isEmpty())
            environment.insert("QT_LOGGING_RULES", loggingRules);
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        Run run;
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            return run;
        }
        run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        run.stderrText = QString::fromUtf8(child.readAllStandardError());
        return run;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        damaged_ = dir_.filePath("damaged-cinepak.avi");
        runtime_ = dir_.filePath("runtime");
        QVERIFY(QDir().mkdir(runtime_));
        QVERIFY(QFile::setPermissions(runtime_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QString error;
        QVERIFY2(makeDamagedCinepak(damaged_, &error), qPrintable(error));
    }

    // FFmpeg's own complaints are there to be had: the damage is real.
    void decoderComplaintsAreThereWhenAskedFor()
    {
        const Run run = runChild(QStringLiteral("video.media.ffmpeg.debug=true"));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.stderrText.contains("cinepak", Qt::CaseInsensitive), qPrintable(run.stderrText));
    }

    void silentByDefault()
    {
        const Run run = runChild({});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.stderrText.isEmpty(), qPrintable(run.stderrText));
    }

    void openLineWhenAskedFor()
    {
        const Run run = runChild(QStringLiteral("video.media.info=true"));
        QCOMPARE(run.exitCode, 0);
        const QStringList lines = run.stderrText.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QString& line = lines.front();
        for (const char* part : {"damaged-cinepak.avi", "avivideo", "avi", "cinepak 160x120", "25 fps", "15 frames",
                                 "pcm_u8 22050 Hz 1 channels"})
            QVERIFY2(line.contains(QLatin1String(part)), qPrintable(line));
    }

    void commandsTracedWhenAskedFor()
    {
        const Run run = runChild(QStringLiteral("video.media.debug=true"));
        QCOMPARE(run.exitCode, 0);
        for (const char* command : {": open ", ": play from", ": close flags"})
            QVERIFY2(run.stderrText.contains(QLatin1String(command)), qPrintable(run.stderrText));
    }
};

int main(int argc, char** argv)
{
    const QString child = qEnvironmentVariable(kChildVariable);
    if (!child.isEmpty()) {
        QApplication application(argc, argv);
        return openAndPlay(child);
    }
    QApplication application(argc, argv);
    EngineQuietTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_engine_quiet.moc"
