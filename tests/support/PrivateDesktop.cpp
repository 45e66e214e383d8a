#include "PrivateDesktop.h"

#include "E2eDesktop.h"

#include <QDeadlineTimer>
#include <QThread>

namespace e2e {

namespace {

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
        // Asked first: a killed X server leaves its lock file behind.
        p->terminate();
        if (!p->waitForFinished(3000)) {
            p->kill();
            p->waitForFinished(3000);
        }
    }
    if (switched_)
        qputenv("DISPLAY", savedDisplay_);
}

bool PrivateDesktop::start()
{
    // The server picks a free display number itself and says which on its standard output:
    // other X servers may come and go on this machine meanwhile.
    server_.setStandardErrorFile(QProcess::nullDevice());
    server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!server_.waitForStarted(5000))
        return false;
    QByteArray number;
    QDeadlineTimer deadline(10000);
    while (!number.contains('\n') && server_.waitForReadyRead(int(deadline.remainingTime())))
        number += server_.readAllStandardOutput();
    if (!number.contains('\n'))
        return false;
    const QString display = QStringLiteral(":%1").arg(number.trimmed().toInt());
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
