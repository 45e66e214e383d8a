// A desktop of a test's own: an X server (Xvfb) on a display number the server finds free, the
// resources a desktop session merges into it, and a window manager (openbox), started in the
// order a session starts them. For tests that change the desktop (its DPI) or take the X server
// away from the program under test, without disturbing the test run's shared one.
//
// While it lives, DISPLAY points at it, so the e2e helpers and a player started meanwhile use
// it; destroying it stops both programs by their own processes and restores DISPLAY. Test
// thread only.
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
    explicit OwnDesktop(QStringList serverOptions = {}, QByteArray resources = {});
    ~OwnDesktop();
    OwnDesktop(const OwnDesktop&) = delete;
    OwnDesktop& operator=(const OwnDesktop&) = delete;

    // False when a piece did not come up; error() says which.
    bool start();
    QString error() const { return error_; }
    QString display() const { return display_; }

    // Ends the X server as a crash or a stopped display server would, leaving DISPLAY as it is.
    void stopServer();

private:
    bool startServer();

    QStringList serverOptions_;
    QByteArray resources_;
    QProcess server_;
    QProcess windowManager_;
    QString display_;
    QString error_;
    QByteArray previousDisplay_;
};

}  // namespace e2e
