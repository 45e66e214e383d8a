// Layout rules of the main window: adapting the stored layout to the screen, centring at the
// first showing and the scroll ranges. Pure functions, any thread; the window applies them.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <QList>

// number × numerator / denominator, rounded to the nearest integer with halves away from zero
// (the rounding the stored layout was made with). A zero denominator gives -1.
int MulDiv(int number, int numerator, int denominator);

// The window font's (negative) pixel height for a screen of `ppi` pixels per inch, when it was
// stored for `storedPpi`.
int scaledFontHeight(int storedHeight, int ppi, int storedPpi);

// A control's rectangle after scaling the layout by textHeight/storedTextHeight: the edges are
// scaled, so neighbouring controls keep meeting where they met.
QRect scaleControl(const QRect& stored, int textHeight, int storedTextHeight);

// Top-left of a window of outer size `window` centred on `screen`: truncating division, never
// negative.
QPoint centredPosition(QSize screen, QSize window);

// The client area the controls need: the largest right and bottom edges.
QSize scrollRange(const QList<QRect>& controls);
