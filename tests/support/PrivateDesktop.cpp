#include "PrivateDesktop.h"

#include "E2eDesktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace e2e {

namespace {

// Above the numbers the test run's own services take.
int freeDisplay()
{
    for (int n = 150; n < 200; ++n) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
            return n;
    }
    return -1;
}

bool pollUntil(bool (*ready)(), int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (ready())
            return true;
        QThread::msleep(100);
    } while (!deadline.hasExpired());
    return false;
}

}  // namespace

PrivateDesktop::~PrivateDesktop()
{
    for (QProcess* p : {&windowManager_, &server_}) {
        if (p->state() == QProcess::NotRunning)
            continue;
        p->kill();
        p->waitForFinished(5000);
    }
    if (switched_)
        qputenv("DISPLAY", savedDisplay_);
}

bool PrivateDesktop::start()
{
    const int n = freeDisplay();
    if (n < 0)
        return false;
    const QString display = QStringLiteral(":%1").arg(n);
    server_.setStandardOutputFile(QProcess::nullDevice());
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start("Xvfb", {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000))
        return false;
    savedDisplay_ = qgetenv("DISPLAY");
    qputenv("DISPLAY", display.toLatin1());
    switched_ = true;
    if (!pollUntil([] { return !run("xdpyinfo", {}, 2000).isEmpty(); }, 10000))
        return false;

    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    windowManager_.setStandardErrorFile(QProcess::nullDevice());
    windowManager_.start("openbox", {});
    if (!windowManager_.waitForStarted(5000))
        return false;
    return pollUntil(
        [] { return run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 2000).contains("window id"); }, 10000);
}

void PrivateDesktop::stopServer()
{
    server_.terminate();
    server_.waitForFinished(5000);
}

}  // namespace e2e
