// DesktopDpi: the pixels per inch the program adapts its window to on an X11 desktop.
//
// An X11 desktop states its DPI in two places: the Xft.dpi resource that a desktop session
// merges into the resource database, and the X server's own resolution (the screen's size in
// pixels over its size in millimetres). Fonts drawn through Xft/fontconfig, and so the window
// manager's title bars, follow Xft.dpi where it is set and the server's resolution otherwise;
// Qt's own fonts follow Xft.dpi where it is set and a fixed 96 otherwise. Left alone, the two
// disagree on a server started with a resolution but no Xft.dpi. The program follows the
// desktop's rule (Xft.dpi where set, else the screen's vertical resolution) and hands the result
// to Qt before the application object exists, so the window's font, the measurement of its text
// and the controls' geometry, and Qt's own fonts (menu bar, message boxes), all use one DPI.
#pragma once

#include <QByteArray>

// The Xft.dpi resource in a resource database's text ("name:\tvalue" lines), rounded to an
// integer; 0 when it is absent or not a positive number.
int xftDpi(const QByteArray& resources);

// Vertical pixels per inch of a screen `heightPixels` high and `heightMillimetres` tall,
// rounded; 0 when the height in millimetres is unknown.
int screenDpi(int heightPixels, int heightMillimetres);

// The desktop's DPI: Xft.dpi where set, else the screen's; 0 when neither is known.
int desktopDpi(const QByteArray& resources, int heightPixels, int heightMillimetres);

// Asks the X server named by DISPLAY (its default screen and root window's resources); 0 when
// no server answers.
int readX11DesktopDpi();

// Sets Qt's font DPI (QT_FONT_DPI) to the desktop's DPI when the program is about to run on X11
// and nobody chose a DPI for Qt already. Call before the application object is created.
void followDesktopDpi();
