// Where a device's video window opens: beside the window of the control that opened the
// device, where the user is looking, inside the screen's work area, and never over that
// control, so the buttons that drive the picture stay in sight.
//
// Pure geometry (logical pixels, screen coordinates): usable from any thread.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace media {

struct PlacementScene {
    QRect available;   // the screen's work area, panels excluded
    QRect ownerFrame;  // the opener's window, frame included; empty when there is none
    QRect keepClear;   // the opening control itself; empty when there is none
    QMargins frame;    // the window manager's frame around a window's client area
};

// The client geometry of a window that wants to show `picture` (the picture's display size)
// in `scene`. The window keeps the picture's proportions and is never larger than it.
// Tried in turn: a side of the owner's window (right, below, left, above) where the picture
// shows largest, as long as it shows at a usable size; else wherever beside the control it
// shows largest; else centred on the work area.
QRect placeVideoWindow(QSize picture, const PlacementScene& scene);

}  // namespace media
