#include "PrivateSoundServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QTest>

#include <csignal>

PrivateSoundServer::PrivateSoundServer() { dir_.setAutoRemove(true); }

PrivateSoundServer::~PrivateSoundServer() { kill(); }

QByteArray PrivateSoundServer::address() const { return "unix:" + socket().toUtf8(); }

QString PrivateSoundServer::socket() const { return dir_.filePath(QStringLiteral("native")); }

bool PrivateSoundServer::start()
{
    if (!dir_.isValid())
        return false;
    QFile config(dir_.filePath(QStringLiteral("server.pa")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=private\n"
                                "set-default-sink private\n")
                     .arg(socket())
                     .toUtf8());
    config.close();
    QFile::remove(socket());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.path());
    env.insert(QStringLiteral("HOME"), dir_.path());
    daemon_.setProcessEnvironment(env);
    daemon_.setProgram(QStringLiteral("pulseaudio"));
    daemon_.setArguments({QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(),
                          QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                          QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=false")});
    daemon_.setStandardOutputFile(QProcess::nullDevice());
    daemon_.setStandardErrorFile(QProcess::nullDevice());
    daemon_.start();
    if (!daemon_.waitForStarted(5000))
        return false;
    // Up once a client gets an answer.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && daemon_.state() == QProcess::Running) {
        QProcess probe;
        probe.start(QStringLiteral("pactl"), {QStringLiteral("-s"), QString::fromUtf8(address()), QStringLiteral("info")});
        if (probe.waitForFinished(3000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return keepAwake();
        QTest::qWait(50);
    }
    return false;
}

void PrivateSoundServer::signal(int number)
{
    if (daemon_.state() == QProcess::Running)
        ::kill(static_cast<pid_t>(daemon_.processId()), number);
}

void PrivateSoundServer::kill()
{
    if (daemon_.state() == QProcess::NotRunning)
        return;
    signal(SIGCONT);
    daemon_.kill();
    daemon_.waitForFinished(5000);
    keepAlive_.kill();
    keepAlive_.waitForFinished(5000);
}

// An idle null sink starts a new stream a second or two late; a silent stream keeps it
// awake, as on the suite's own server.
bool PrivateSoundServer::keepAwake()
{
    keepAlive_.setProgram(QStringLiteral("pacat"));
    keepAlive_.setArguments({QStringLiteral("-s"), QString::fromUtf8(address()), QStringLiteral("--raw"),
                             QStringLiteral("--latency-msec=20"), QStringLiteral("--client-name=keepalive")});
    keepAlive_.setStandardInputFile(QStringLiteral("/dev/zero"));
    keepAlive_.setStandardOutputFile(QProcess::nullDevice());
    keepAlive_.setStandardErrorFile(QProcess::nullDevice());
    keepAlive_.start();
    return keepAlive_.waitForStarted(5000);
}
