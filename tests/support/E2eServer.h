// A desktop of a test's own: an X server, the resources a desktop session merges into it and
// a window manager, started in the order a session starts them. While it lives, DISPLAY
// points at it, so the e2e helpers and the player run there.
//
// Every piece is a child process, stopped by its own PID when the desktop goes.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace e2e {

class OwnDesktop {
public:
    // `serverOptions` go to Xvfb after the screen (e.g. {"-dpi", "144"}); `resources`, when not
    // empty, are merged with xrdb before the window manager starts (e.g. "Xft.dpi: 144").
    OwnDesktop(QStringList serverOptions, QByteArray resources);
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    // False when a piece did not come up; error() says which.
    bool start();
    QString error() const { return error_; }
    QString display() const { return display_; }

private:
    bool startServer();
    static void stop(QProcess& process);

    QStringList serverOptions_;
    QByteArray resources_;
    QProcess server_;
    QProcess windowManager_;
    QString display_;
    QString error_;
    QByteArray previousDisplay_;
};

}  // namespace e2e
