// XScreenSaverSuspend: keeps the X server's own screen saver (and its display power saving) from
// starting while suspended, through the MIT-SCREEN-SAVER extension's Suspend request (version
// 1.1). A plain X session has no bus service to ask; this is the X server's own switch. The
// suspension belongs to Qt's connection to the X server, so the server ends it when the process
// goes, whatever happens.
//
// Nothing is asked of the server until the first suspension; without an X connection (another
// platform than xcb) or without the extension it does nothing, with one debug line in
// video.desktop.
//
// GUI thread only.
#pragma once

struct xcb_connection_t;

namespace desktop {

class XScreenSaverSuspend {
public:
    XScreenSaverSuspend() = default;
    ~XScreenSaverSuspend();
    XScreenSaverSuspend(const XScreenSaverSuspend&) = delete;
    XScreenSaverSuspend& operator=(const XScreenSaverSuspend&) = delete;

    void setSuspended(bool on);

private:
    bool usable();

    xcb_connection_t* connection_ = nullptr;
    bool checked_ = false;
    bool suspended_ = false;
};

}  // namespace desktop
