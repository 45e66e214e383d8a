#include "WestonDesktop.h"

#include "E2eDesktop.h"
#include "EndProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>

namespace e2e {

namespace {

constexpr char kSocket[] = "wayland-video-test";

}  // namespace

WestonDesktop::WestonDesktop() = default;

WestonDesktop::~WestonDesktop()
{
    testproc::endProcess(compositor_, 5000);
    for (const auto& [name, value] : previous_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

void WestonDesktop::setEnvironment(const char* name, const QByteArray& value)
{
    if (!previous_.count(name))
        previous_[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt;
    qputenv(name, value);
}

bool WestonDesktop::start()
{
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no folder for the session");
        return false;
    }
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString log = dir_.filePath(QStringLiteral("weston.log"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    compositor_.setProcessEnvironment(env);
    compositor_.setStandardOutputFile(QProcess::nullDevice());
    compositor_.setStandardErrorFile(QProcess::nullDevice());
    compositor_.start(QStringLiteral("weston"),
                      {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
                       QStringLiteral("--no-config"), QStringLiteral("--socket=%1").arg(QLatin1String(kSocket)),
                       QStringLiteral("--width=1024"), QStringLiteral("--height=768"), QStringLiteral("--idle-time=0"),
                       QStringLiteral("--log=") + log});
    if (!compositor_.waitForStarted(5000)) {
        error_ = QStringLiteral("weston did not start");
        return false;
    }
    // Weston picks a free X display number for Xwayland and names it in its log; Xwayland
    // itself starts when the first X program connects.
    static const QRegularExpression listening(QStringLiteral("xserver listening on display (:\\d+)"));
    QDeadlineTimer deadline(15000);
    while (xDisplay_.isEmpty() && !deadline.hasExpired() && compositor_.state() == QProcess::Running) {
        QFile file(log);
        if (file.open(QIODevice::ReadOnly)) {
            const auto match = listening.match(QString::fromUtf8(file.readAll()));
            if (match.hasMatch())
                xDisplay_ = match.captured(1);
        }
        if (xDisplay_.isEmpty())
            QThread::msleep(50);
    }
    if (xDisplay_.isEmpty()) {
        error_ = QStringLiteral("weston started no Xwayland");
        return false;
    }
    setEnvironment("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    setEnvironment("WAYLAND_DISPLAY", kSocket);
    setEnvironment("XDG_SESSION_TYPE", "wayland");
    setEnvironment("DISPLAY", xDisplay_.toLocal8Bit());
    while (!deadline.hasExpired()) {
        if (!run("xdpyinfo", {}, 5000).isEmpty())
            return true;
        QThread::msleep(100);
    }
    error_ = QStringLiteral("Xwayland did not answer");
    return false;
}

// Qt takes a window's access keys and shortcuts only while it is the active one, so the window
// gets the X input focus first, as a click would have given it. (xdotool reports an error for
// that here because it cannot read the focus back before the compositor has set one; the focus
// is set all the same.)
void giveFocus(const QString& window)
{
    run("xdotool", {"windowfocus", window});
}

void sendKeys(const QString& window, const QString& keys)
{
    giveFocus(window);
    run("xdotool", QStringList{"key", "--window", window, "--delay", "60"} + keys.split(' ', Qt::SkipEmptyParts));
}

void sendText(const QString& window, const QString& text)
{
    giveFocus(window);
    run("xdotool", {"type", "--window", window, "--delay", "15", text}, 30000);
}

}  // namespace e2e
