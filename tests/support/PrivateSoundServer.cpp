#include "PrivateSoundServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

// What pactl printed, or nothing when it failed. Setting a server up may take long on a busy
// machine; a probe whether it answers should not.
std::optional<QString> pactl(const QByteArray& address, const QStringList& arguments, int waitMs = 3000)
{
    QProcess probe;
    probe.start(QStringLiteral("pactl"), QStringList{QStringLiteral("-s"), QString::fromUtf8(address)} + arguments);
    if (!probe.waitForFinished(waitMs)) {
        probe.kill();
        probe.waitForFinished(1000);
        return std::nullopt;
    }
    if (probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(probe.readAllStandardOutput());
}

constexpr int kSetUpMs = 20000;

bool waitForSocket(const QString& path)
{
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(path)) {
        if (waited.elapsed() > kSetUpMs) {
            qWarning("%s did not appear", qPrintable(path));
            return false;
        }
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

PrivateSoundServer::Kind PrivateSoundServer::runKind()
{
    return qgetenv("VIDEO_TEST_SOUND_SERVER") == "pipewire" ? Kind::PipeWire : Kind::PulseAudio;
}

bool PrivateSoundServer::mustRun() { return !qEnvironmentVariableIsEmpty("VIDEO_TEST_SOUND_SERVER"); }

PrivateSoundServer::PrivateSoundServer()
    : kind_(runKind())
{
    dir_.setAutoRemove(true);
}

PrivateSoundServer::~PrivateSoundServer() { kill(); }

QByteArray PrivateSoundServer::address() const { return "unix:" + socket().toUtf8(); }

QString PrivateSoundServer::socket() const
{
    switch (kind_) {
    case Kind::PulseAudio:
        return dir_.filePath(QStringLiteral("native"));
    case Kind::PipeWire:
        // pipewire-pulse listens in $XDG_RUNTIME_DIR/pulse.
        return dir_.filePath(QStringLiteral("runtime/pulse/native"));
    }
    return {};
}

bool PrivateSoundServer::start()
{
    if (!dir_.isValid())
        return false;
    // Four daemons that start one another on a machine busy with other tests: a start that
    // failed part-way gets one more go from scratch.
    for (int attempt = 0; attempt < 2; ++attempt) {
        kill();
        QFile::remove(socket());
        bool started = false;
        switch (kind_) {
        case Kind::PulseAudio:
            started = startPulseAudio();
            break;
        case Kind::PipeWire:
            started = startPipeWire();
            break;
        }
        if (started && keepAwake())
            return true;
        qWarning("the private sound server did not start (attempt %d)", attempt + 1);
    }
    kill();
    return false;
}

bool PrivateSoundServer::startPulseAudio()
{
    QFile config(dir_.filePath(QStringLiteral("server.pa")));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    config.write(QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                                "load-module module-null-sink sink_name=private\n"
                                "set-default-sink private\n")
                     .arg(socket())
                     .toUtf8());
    config.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.path());
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir_.path());
    env.insert(QStringLiteral("HOME"), dir_.path());
    return launch(QStringLiteral("pulseaudio"),
                  {QStringLiteral("-n"), QStringLiteral("-F"), config.fileName(), QStringLiteral("--daemonize=no"),
                   QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                   QStringLiteral("--system=false")},
                  env, true)
           && waitUntil(&PrivateSoundServer::answers);
}

// WirePlumber links streams to sinks and keeps the default sink; it, like PipeWire's own
// modules, wants a session bus, so it gets one of its own. The null sink is made through the
// PulseAudio front, as a user's `pactl load-module` would.
bool PrivateSoundServer::startPipeWire()
{
    const QString runtime = dir_.filePath(QStringLiteral("runtime"));
    const QString dropIns = dir_.filePath(QStringLiteral("config/pipewire/pipewire.conf.d"));
    const QString sessionDropIns = dir_.filePath(QStringLiteral("config/wireplumber/bluetooth.lua.d"));
    // A restart waits for fresh sockets, not for those the killed server left behind.
    QDir(runtime).removeRecursively();
    if (!QDir().mkpath(runtime) || !QDir().mkpath(dropIns) || !QDir().mkpath(sessionDropIns))
        return false;
    const auto write = [](const QString& path, const char* text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) >= 0;
    };
    // The graph runs at 44.1 kHz as PulseAudio's does (PipeWire's default is 48 kHz), so the
    // tests' tones and the monitor they record cross no resampler on the way.
    if (!write(dropIns + QStringLiteral("/rate.conf"), "context.properties = { default.clock.rate = 44100 }\n"))
        return false;
    // WirePlumber's Bluetooth part asks logind for the active seat and, where there is no
    // systemd (containers, CI runners), takes WirePlumber down when it cannot.
    if (!write(sessionDropIns + QStringLiteral("/60-without-logind.lua"),
               "bluez_monitor.properties[\"with-logind\"] = false\n"))
        return false;
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString bus = runtime + QStringLiteral("/bus");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // pipewire-pulse, like PulseAudio, puts its socket in PULSE_RUNTIME_PATH when set.
    for (const char* name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_REMOTE",
                             "PIPEWIRE_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + bus);

    if (!launch(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--address=unix:path=") + bus},
                env, false))
        return false;
    if (!waitForSocket(bus) || !launch(QStringLiteral("pipewire"), {}, env, true))
        return false;
    // Its clients give up at once when its socket is not there yet.
    if (!waitForSocket(runtime + QStringLiteral("/pipewire-0")))
        return false;
    if (!launch(QStringLiteral("wireplumber"), {}, env, false) || !launch(QStringLiteral("pipewire-pulse"), {}, env, true)
        || !waitUntil(&PrivateSoundServer::answers))
        return false;
    if (!pactl(address(), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=private")},
               kSetUpMs)
        || !pactl(address(), {QStringLiteral("set-default-sink"), QStringLiteral("private")}, kSetUpMs)) {
        qWarning("pipewire-pulse did not take the null sink");
        return false;
    }
    return waitUntil(&PrivateSoundServer::sinkIsDefault);
}

bool PrivateSoundServer::launch(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& env, bool carriesSound)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProgram(program);
    process->setArguments(arguments);
    // What it says is kept for a start that fails (see waitUntil).
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(dir_.filePath(QFileInfo(program).fileName() + QStringLiteral(".log")));
    process->start();
    if (!process->waitForStarted(5000))
        return false;
    daemons_.push_back({std::move(process), carriesSound});
    return true;
}

bool PrivateSoundServer::answers() const { return pactl(address(), {QStringLiteral("info")}).has_value(); }

// The session manager has taken the sink as the default, so it also links new streams.
bool PrivateSoundServer::sinkIsDefault() const
{
    const auto sink = pactl(address(), {QStringLiteral("get-default-sink")});
    return sink && sink->trimmed() == QLatin1String("private");
}

bool PrivateSoundServer::waitUntil(bool (PrivateSoundServer::*ready)() const)
{
    // Generous: a session manager starting up on a busy machine takes seconds.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kSetUpMs) {
        const bool running = std::all_of(daemons_.begin(), daemons_.end(), [](const Daemon& d) {
            return d.process->state() == QProcess::Running;
        });
        if (!running)
            break;
        if ((this->*ready)())
            return true;
        QTest::qWait(50);
    }
    for (const Daemon& d : daemons_) {
        QFile log(dir_.filePath(QFileInfo(d.process->program()).fileName() + QStringLiteral(".log")));
        if (log.open(QIODevice::ReadOnly))
            qWarning("%s (%s): %s", qPrintable(d.process->program()),
                     d.process->state() == QProcess::Running ? "running" : "ended", log.readAll().right(600).constData());
    }
    return false;
}

void PrivateSoundServer::signal(int number)
{
    // Stopped front first, so no client is answered by a half-stopped server; continued the
    // other way round.
    const bool continuing = number == SIGCONT;
    auto send = [number](const Daemon& d) {
        if (d.carriesSound && d.process->state() == QProcess::Running)
            ::kill(static_cast<pid_t>(d.process->processId()), number);
    };
    if (continuing)
        std::for_each(daemons_.begin(), daemons_.end(), send);
    else
        std::for_each(daemons_.rbegin(), daemons_.rend(), send);
}

void PrivateSoundServer::kill()
{
    signal(SIGCONT);
    keepAlive_.kill();
    keepAlive_.waitForFinished(5000);
    for (auto d = daemons_.rbegin(); d != daemons_.rend(); ++d) {
        d->process->kill();
        d->process->waitForFinished(5000);
    }
    daemons_.clear();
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
