// video-bench [--realtime] FILE...: speed and memory figures of the engine, one JSON object
// per file and line. Each file is measured in a child process of its own, so one file's peak
// memory is its own and a file that brings the engine down or makes it hang costs only its line.
// video-bench --reopen FILE...: all files in this one process, the resident memory after each
// close, to show what closed devices leave behind.
#include "BenchResult.h"
#include "CpuClock.h"
#include "DecodeFloor.h"
#include "EngineRun.h"
#include "ReopenRun.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr char kChildFlag[] = "--measure-one";

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The child: measures one file and prints its line.
int measureOne(int argc, char** argv, const QString& path, bool realtime)
{
    // Without a real-time run no window needs to be seen.
    if (!realtime && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::BenchResult result;
    result.file = path;
    bool hasVideo = false;
    bench::measureEngine(path, realtime, &result, &hasVideo);
    // Taken before the plain decode, so the peak is the engine's (and Qt's) alone.
    result.rssMb = bench::peakRssMb();
    if (result.ok && hasVideo) {
        const bench::FloorResult floor = bench::measureDecodeFloor(path);
        result.decodeCpuS = floor.cpuSeconds;
        if (!floor.error.isEmpty())
            std::fprintf(stderr, "video-bench: plain decode of %s: %s\n", qPrintable(path), qPrintable(floor.error));
    }
    printLine(result.toJsonLine());
    return 0;
}

// Measuring in this process needs a GUI application (the devices' windows); running children
// does not.
std::unique_ptr<QCoreApplication> makeApplication(int& argc, char** argv)
{
    bool reopen = false;
    for (int i = 1; i < argc && qstrcmp(argv[i], "--") != 0; ++i)
        reopen = reopen || qstrcmp(argv[i], "--reopen") == 0;
    if (!reopen)
        return std::make_unique<QCoreApplication>(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

QByteArray failedLine(const QString& path, const QString& why)
{
    bench::BenchResult result;
    result.file = path;
    result.ok = false;
    result.error = why;
    return result.toJsonLine();
}

// The parent: one child per file, bounded in time.
QByteArray runChild(const QString& self, const QString& path, bool realtime, int timeoutS)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QStringList args{QString::fromLatin1(kChildFlag)};
    if (realtime)
        args << QStringLiteral("--realtime");
    args << QStringLiteral("--") << path;
    child.start(self, args);
    if (!child.waitForStarted(10000))
        return failedLine(path, QStringLiteral("video-bench: could not start a measuring process"));
    if (!child.waitForFinished(timeoutS * 1000)) {
        child.kill();
        child.waitForFinished(5000);
        return failedLine(path, QStringLiteral("video-bench: no result within %1 s").arg(timeoutS));
    }
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->startsWith('{'))
            return *it;
    }
    if (child.exitStatus() == QProcess::CrashExit)
        return failedLine(path, QStringLiteral("video-bench: the measuring process crashed"));
    return failedLine(path, QStringLiteral("video-bench: the measuring process ended with code %1").arg(child.exitCode()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && qstrcmp(argv[1], kChildFlag) == 0) {
        bool realtime = false;
        int i = 2;
        for (; i < argc && qstrcmp(argv[i], "--") != 0; ++i)
            realtime = realtime || qstrcmp(argv[i], "--realtime") == 0;
        if (i + 1 >= argc)
            return 2;
        return measureOne(argc, argv, QString::fromLocal8Bit(argv[i + 1]), realtime);
    }

    const std::unique_ptr<QCoreApplication> app = makeApplication(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Measures the player's engine on each file: one JSON object per file and line."));
    parser.addHelpOption();
    const QCommandLineOption realtime(QStringLiteral("realtime"),
                                      QStringLiteral("Also play each file in real time in a window (needs a display)."));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QStringLiteral("Seconds allowed per file (default 900)."),
                                     QStringLiteral("S"), QStringLiteral("900"));
    const QCommandLineOption reopen(QStringLiteral("reopen"),
                                    QStringLiteral("Open the files one after another in one process and print the "
                                                   "resident memory after each close."));
    parser.addOption(realtime);
    parser.addOption(timeout);
    parser.addOption(reopen);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Files to measure."), QStringLiteral("FILE..."));
    parser.process(*app);

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        std::fprintf(stderr, "video-bench: no files given (see --help)\n");
        return 2;
    }
    if (parser.isSet(reopen)) {
        if (parser.isSet(realtime)) {
            std::fprintf(stderr, "video-bench: --reopen plays untimed; it does not go with --realtime\n");
            return 2;
        }
        return bench::measureReopens(files) ? 0 : 1;
    }
    bool okTimeout = false;
    const int timeoutS = parser.value(timeout).toInt(&okTimeout);
    if (!okTimeout || timeoutS <= 0) {
        std::fprintf(stderr, "video-bench: --timeout wants a number of seconds\n");
        return 2;
    }
    const bool rt = parser.isSet(realtime);
    if (rt && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "video-bench: --realtime needs a display (DISPLAY is not set)\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    for (const QString& file : files)
        printLine(runChild(self, file, rt, timeoutS));
    return 0;
}
