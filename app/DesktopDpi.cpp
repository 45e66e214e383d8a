#include "DesktopDpi.h"

#include <QList>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <memory>

int xftDpi(const QByteArray& resources)
{
    int found = 0;
    for (const QByteArray& line : resources.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed() != "Xft.dpi")
            continue;
        bool ok = false;
        const double value = line.mid(colon + 1).trimmed().toDouble(&ok);
        // The database holds one value per name; a later line would have replaced an earlier.
        found = ok && value > 0 && value < 10000 ? int(std::lround(value)) : 0;
    }
    return found;
}

int screenDpi(int heightPixels, int heightMillimetres)
{
    if (heightPixels <= 0 || heightMillimetres <= 0)
        return 0;
    return int(std::lround(heightPixels * 25.4 / heightMillimetres));
}

int desktopDpi(const QByteArray& resources, int heightPixels, int heightMillimetres)
{
    const int xft = xftDpi(resources);
    return xft > 0 ? xft : screenDpi(heightPixels, heightMillimetres);
}

namespace {

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

QByteArray rootResources(xcb_connection_t* connection, xcb_window_t root)
{
    // The database is text of a few kilobytes; 64 K 32-bit units is far more than any holds.
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, root, XCB_ATOM_RESOURCE_MANAGER,
                                                              XCB_ATOM_STRING, 0, 65536);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 8)
        return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

}  // namespace

int readX11DesktopDpi()
{
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionDeleter> connection(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(connection.get()))
        return 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i)
        xcb_screen_next(&it);
    if (it.rem <= 0)
        return 0;
    const xcb_screen_t* screen = it.data;
    return desktopDpi(rootResources(connection.get(), screen->root), screen->height_in_pixels,
                      screen->height_in_millimeters);
}

void followDesktopDpi()
{
    if (!qEnvironmentVariableIsEmpty("QT_FONT_DPI") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // Only when Qt will choose its X11 platform: on Wayland, or under a platform named by the
    // user or the tests (offscreen), the X server's resolution says nothing about the window.
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform.isEmpty() ? !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") : !platform.startsWith("xcb"))
        return;
    const int dpi = readX11DesktopDpi();
    if (dpi > 0)
        qputenv("QT_FONT_DPI", QByteArray::number(dpi));
}
