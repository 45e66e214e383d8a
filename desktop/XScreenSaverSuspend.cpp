/*
 * Holds off the X server's screen saver over the X connection Qt already has. setSuspended() sends
 * a request only on a change of state, after usable() has looked for the connection and the
 * extension. The destructor takes the same path, so a suspension still held is lifted.
 */
#include "XScreenSaverSuspend.h"

#include "DesktopLog.h"

#include <QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace desktop {

XScreenSaverSuspend::~XScreenSaverSuspend()
{
    setSuspended(false);
}

bool XScreenSaverSuspend::usable()
{
    // The first answer stands: after a failed look connection_ stays null, and later calls return
    // false without asking the server again.
    if (checked_)
        return connection_ != nullptr;
    checked_ = true;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) {
        qCDebug(lcDesktop, "no X connection: the X screen saver is not held off");
        return false;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &xcb_screensaver_id);
    if (!extension || !extension->present) {
        qCDebug(lcDesktop, "the X server has no MIT-SCREEN-SAVER extension: its screen saver is not held off");
        return false;
    }
    // Suspend came with version 1.1.
    xcb_screensaver_query_version_reply_t* version = xcb_screensaver_query_version_reply(
        connection, xcb_screensaver_query_version(connection, 1, 1), nullptr);
    const bool suspendable = version && (version->server_major_version > 1 ||
                                         (version->server_major_version == 1 && version->server_minor_version >= 1));
    // The caller owns this reply and frees it; the extension data above belongs to xcb's cache and
    // must not be freed.
    std::free(version);
    if (!suspendable) {
        qCDebug(lcDesktop, "the X server's MIT-SCREEN-SAVER extension cannot suspend its screen saver");
        return false;
    }
    connection_ = connection;
    return true;
}

void XScreenSaverSuspend::setSuspended(bool on)
{
    if (on == suspended_ || !usable())
        return;
    suspended_ = on;
    xcb_screensaver_suspend(connection_, on ? 1 : 0);
    // xcb only queues the request, so without the flush it could wait in the buffer.
    xcb_flush(connection_);
    qCDebug(lcDesktop, on ? "the X screen saver is suspended" : "the X screen saver may start again");
}

}  // namespace desktop
