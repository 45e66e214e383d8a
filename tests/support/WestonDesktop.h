// A Wayland session of a test's own: the Weston compositor, headless, with Xwayland for X
// programs, on a runtime folder of its own. While it lives the environment names it the way a
// Wayland session does (WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland, DISPLAY for Xwayland,
// XDG_RUNTIME_DIR), so a player started meanwhile, and the e2e helpers, use it; destroying it
// ends Weston (and Xwayland with it) and restores the environment. Test thread only.
//
// The headless compositor has no input devices, so nothing there can receive real input: X
// programs are driven with events sent to their windows (sendKeys, sendText).
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace e2e {

class WestonDesktop {
public:
    WestonDesktop();
    ~WestonDesktop();
    WestonDesktop(const WestonDesktop&) = delete;
    WestonDesktop& operator=(const WestonDesktop&) = delete;

    // False when Weston or its Xwayland did not come up; error() says which.
    bool start();
    QString error() const { return error_; }
    QString xDisplay() const { return xDisplay_; }

private:
    void setEnvironment(const char* name, const QByteArray& value);

    QTemporaryDir dir_;
    QProcess compositor_;
    QString xDisplay_;
    QString error_;
    std::map<QByteArray, std::optional<QByteArray>> previous_;
};

// xdotool's keys, one or more separated by spaces ("s", "ctrl+a", "Left space"), and text,
// sent to one window as events of its own.
void sendKeys(const QString& window, const QString& keys);
void sendText(const QString& window, const QString& text);

}  // namespace e2e
