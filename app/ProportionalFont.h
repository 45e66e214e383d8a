// The program's texts outside its window's own font (the menu bar and menus, the message
// boxes, the open-file dialog) take the application's default font: the desktop's when a
// desktop names one, otherwise Qt's generic "Sans Serif", which fontconfig resolves through
// the system's aliases. On a bare system whose only fonts are the Liberation ones that alias
// finds no sans face it knows and settles on Liberation Mono, so the menu came out in a
// typewriter face. A default that resolves to a fixed-pitch face is therefore replaced by
// named proportional sans faces, the package's own Liberation Sans first; a proportional
// default, the desktop's choice, is kept as it is.
//
// GUI thread only, once the application object exists and before the first widget is made.
#pragma once

#include <QStringList>

class QFont;

// The faces tried in order in place of a fixed-pitch default.
QStringList proportionalSansFamilies();

// `font` itself when it resolves to a proportional face, else `font` with its family replaced
// by proportionalSansFamilies() (size, weight and style kept).
QFont proportionalFont(const QFont& font);

// Applies proportionalFont() to the application's default font and to the fonts it keeps for
// the menu bar and menus.
void keepDefaultFontsProportional();
