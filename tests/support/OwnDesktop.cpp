/*
 * Runs a private X server with a window manager for a test and points DISPLAY at it. start()
 * brings up the server, loads the X resources if there are any, then starts openbox and waits
 * until it manages the screen; on failure error_ says which step stopped it. The destructor ends
 * both processes and puts DISPLAY back.
 */
#include "OwnDesktop.h"

#include "E2eDesktop.h"
#include "EndProcess.h"

#include <QDeadlineTimer>
#include <QThread>

#include <utility>

namespace e2e {

OwnDesktop::OwnDesktop(QStringList serverOptions, QByteArray resources)
    : serverOptions_(std::move(serverOptions)), resources_(std::move(resources)), previousDisplay_(qgetenv("DISPLAY"))
{
}

// The window manager goes first, as it is a client of the server.
OwnDesktop::~OwnDesktop()
{
    testproc::endProcess(windowManager_, 5000);
    testproc::endProcess(server_, 5000);
    qputenv("DISPLAY", previousDisplay_);
}

bool OwnDesktop::startServer()
{
    // The server picks a free display number itself and says which on its standard output:
    // other X servers come and go on this machine meanwhile. A session's display manager keeps
    // the server between clients; Xvfb alone would reset when xrdb, its first client, leaves,
    // and forget the resources.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start("Xvfb", QStringList{"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                      "-noreset"}
                              + serverOptions_);
    if (!server_.waitForStarted(5000)) {
        error_ = QStringLiteral("Xvfb did not start");
        return false;
    }
    QByteArray number;
    // One deadline of 10 seconds covers both reading the number and waiting for the server to
    // answer.
    QDeadlineTimer deadline(10000);
    // The number may arrive in pieces, so only the newline marks it complete; "99" and a newline
    // give display ":99".
    while (!number.contains('\n') && server_.waitForReadyRead(int(deadline.remainingTime())))
        number += server_.readAllStandardOutput();
    if (!number.contains('\n')) {
        error_ = QStringLiteral("Xvfb found no free display");
        return false;
    }
    const QString display = QStringLiteral(":%1").arg(number.trimmed().toInt());
    while (!deadline.hasExpired() && server_.state() == QProcess::Running) {
        if (!run("xdpyinfo", {"-display", display}, 2000).isEmpty()) {
            display_ = display;
            return true;
        }
        QThread::msleep(50);
    }
    error_ = QStringLiteral("Xvfb did not answer");
    return false;
}

bool OwnDesktop::start()
{
    if (!startServer())
        return false;
    // Set before xrdb and openbox start, since child processes inherit the environment and find
    // the display through it.
    qputenv("DISPLAY", display_.toLocal8Bit());

    if (!resources_.isEmpty()) {
        QProcess xrdb;
        xrdb.start("xrdb", {"-nocpp", "-merge"});
        if (!xrdb.waitForStarted(5000)) {
            error_ = QStringLiteral("xrdb did not start");
            return false;
        }
        xrdb.write(resources_ + '\n');
        // xrdb reads its input to the end, so with the channel left open it would wait until the
        // timeout.
        xrdb.closeWriteChannel();
        if (!xrdb.waitForFinished(10000) || xrdb.exitCode() != 0) {
            error_ = QStringLiteral("xrdb could not merge the resources");
            return false;
        }
    }

    windowManager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    windowManager_.setStandardOutputFile(QProcess::nullDevice());
    windowManager_.start("openbox", {});
    if (!windowManager_.waitForStarted(5000)) {
        error_ = QStringLiteral("openbox did not start");
        return false;
    }
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        // A window manager that follows EWMH sets this property on the root window; that the
        // process has started does not yet show that it manages the screen.
        if (run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 2000).contains("window id"))
            return true;
        QThread::msleep(50);
    }
    error_ = QStringLiteral("openbox did not take the screen");
    return false;
}

// Leaves windowManager_ and DISPLAY as they are; the destructor deals with those.
void OwnDesktop::stopServer()
{
    server_.terminate();
    server_.waitForFinished(5000);
}

}  // namespace e2e
