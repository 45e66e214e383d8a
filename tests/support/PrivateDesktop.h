// A desktop of a test's own: an X server (Xvfb) with a window manager (openbox) on a display
// number the server finds free, for a test that takes the X server away from the program under test
// without disturbing the test run's shared one.
//
// While it lives, DISPLAY points at it, so the e2e helpers and a player started meanwhile use
// it; destroying it stops both programs and restores DISPLAY. Test thread only.
#pragma once

#include <QByteArray>
#include <QProcess>

namespace e2e {

class PrivateDesktop {
public:
    PrivateDesktop() = default;
    ~PrivateDesktop();
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    // True once the server answers and the window manager runs.
    bool start();
    // Ends the X server as a crash or a stopped display server would, leaving DISPLAY as it is.
    void stopServer();

private:
    QProcess server_;
    QProcess windowManager_;
    QByteArray savedDisplay_;
    bool switched_ = false;
};

}  // namespace e2e
