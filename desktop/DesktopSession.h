// desktop/: what the player tells the desktop session it runs in and takes from it: the screen
// stays on while a film plays (BusIdleInhibitor on the session bus, XScreenSaverSuspend on the X
// server), and the desktop's media controls see and drive the transport bar (MprisService).
// Dependencies point app → desktop → playback → media; nothing here shows a box.
//
// DesktopSession: the one object the application makes for all of it, around the bar of the
// main window. Without a session bus it keeps only the X server's saver off and publishes
// nothing, silently (a debug line in video.desktop). The bus is looked for once the event loop
// runs, so the window's first showing does not wait for it.
//
// GUI thread only. Destroying it withdraws what it asked of the desktop (before the window and
// its device go) and takes its name off the bus.
#pragma once

#include "MprisService.h"
#include "PlayerWatch.h"
#include "XScreenSaverSuspend.h"

#include <QDBusConnection>
#include <QObject>

#include <memory>
#include <optional>

class TMediaPlayer;

namespace desktop {

class BusIdleInhibitor;

class DesktopSession : public QObject {
    Q_OBJECT
public:
    // `bus`: the session bus to use; nullopt looks for the user's own.
    DesktopSession(TMediaPlayer* player, DesktopActions actions, std::optional<QDBusConnection> bus = std::nullopt,
                   QObject* parent = nullptr);
    ~DesktopSession() override;

private:
    void joinBus(std::optional<QDBusConnection> bus);
    void follow();

    PlayerWatch watch_;
    DesktopActions actions_;
    XScreenSaverSuspend xSaver_;
    std::unique_ptr<BusIdleInhibitor> inhibitor_;
    std::unique_ptr<MprisService> mpris_;
};

}  // namespace desktop
