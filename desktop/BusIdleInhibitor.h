// BusIdleInhibitor: asks the desktop session, over the session bus, not to go idle (no screen
// saver, no blanking, no suspend for idleness) while it is wanted, and withdraws the request
// when it no longer is.
//
// It asks the first that answers of: the desktop portal's Inhibit (flag 8, idle), the
// org.freedesktop.ScreenSaver service (KDE, Xfce, xscreensaver's bridge; GNOME Shell has the
// name but refuses Inhibit) and GNOME's session manager (flag 8, idle); the reason given is
// "Afspiller video". Each of them ties the request to our bus connection, so it ends with the
// process whatever happens; we withdraw it ourselves as soon as it is not wanted, and on
// destruction (waiting up to a second for the answer, so it is gone before the program is).
//
// Every call is asynchronous: the GUI thread never waits for the bus, except in the destructor.
// A refusal moves on to the next service; when none takes the request the player plays on, with
// a debug line in video.desktop.
//
// GUI thread only.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QDBusError;
class QDBusMessage;

namespace desktop {

class BusIdleInhibitor : public QObject {
    Q_OBJECT
public:
    // `windowId` gives the X window the request is for (0 when there is none), asked each time.
    BusIdleInhibitor(const QDBusConnection& bus, std::function<std::uint32_t()> windowId, QObject* parent = nullptr);
    ~BusIdleInhibitor() override;

    void setWanted(bool wanted);

    enum class Via : std::uint8_t { Portal, ScreenSaver, SessionManager };

private:
    void request(Via via);
    void granted(Via via, const QDBusMessage& reply);
    void refused(Via via, const QDBusError& error);
    void release(bool wait);
    Q_SLOT void portalResponse(const QDBusMessage& signal);

    QDBusConnection bus_;
    std::function<std::uint32_t()> windowId_;
    bool wanted_ = false;
    bool requesting_ = false;
    std::optional<Via> held_;
    std::uint32_t cookie_ = 0;  // ScreenSaver and SessionManager
    QString handle_;            // the portal's request object
    std::uint32_t tokens_ = 0;
};

}  // namespace desktop
