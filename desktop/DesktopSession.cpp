/*
 * Turns the watch's play state into one keep-awake decision for the X server and the bus, and
 * starts the media-control service. The constructor only connects the watch and queues joinBus(),
 * so inhibitor_ and mpris_ stay null until the event loop runs, and for good without a bus.
 */
#include "DesktopSession.h"

#include "BusIdleInhibitor.h"
#include "DesktopLog.h"
#include "TMediaPlayer.h"

#include <QDBusError>
#include <QGuiApplication>

namespace desktop {

DesktopSession::DesktopSession(TMediaPlayer* player, DesktopActions actions, std::optional<QDBusConnection> bus,
                               QObject* parent)
    : QObject(parent), watch_(player), actions_(std::move(actions))
{
    connect(&watch_, &PlayerWatch::changed, this, &DesktopSession::follow);
    // With this as the context object, the queued call is dropped if the session is destroyed
    // first.
    QMetaObject::invokeMethod(this, [this, bus] { joinBus(bus); }, Qt::QueuedConnection);
}

DesktopSession::~DesktopSession()
{
    // The bus requests first, while the connection is certainly there; the X suspension ends
    // with xSaver_.
    mpris_.reset();
    inhibitor_.reset();
}

void DesktopSession::joinBus(std::optional<QDBusConnection> bus)
{
    const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        qCDebug(lcDesktop, "no session bus (%s): the screen is kept on by the X server alone, no MPRIS",
                qPrintable(connection.lastError().message()));
        return;
    }
    TMediaPlayer* player = watch_.player();
    auto windowId = [player]() -> std::uint32_t {
        // Only under xcb is winId() an X window id.
        if (!player || QGuiApplication::platformName() != QLatin1String("xcb"))
            return 0;
        return std::uint32_t(player->window()->winId());
    };
    inhibitor_ = std::make_unique<BusIdleInhibitor>(connection, windowId);
    mpris_ = std::make_unique<MprisService>(connection, watch_, actions_);
    mpris_->publish();
    // Playback may have begun before inhibitor_ existed, so the present state is applied once
    // here.
    follow();
}

void DesktopSession::follow()
{
    const bool playing = watch_.state().play == PlayState::Playing;
    xSaver_.setSuspended(playing);
    if (inhibitor_)
        inhibitor_->setWanted(playing);
}

}  // namespace desktop
