// Geometry of the transport bar: how wide each button is, what size the bar wants, and which
// button a point hits. Pure functions; the widget only asks them.
#pragma once

#include "TMPBtnType.h"

#include <optional>

struct BarSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const BarSize&, const BarSize&) = default;
};

struct BarLayout {
    int buttonWidth = 0;  // neighbours share a one-pixel border column
    BarSize wanted;       // the size the bar should have for this width and height
};

// `minButton` is the smallest button the glyphs allow (widest glyph + 8, tallest + 4).
BarLayout layoutBar(BarSize bar, TButtonSet visible, BarSize minButton);

// Left edge of the k-th visible button (k from 0).
inline int buttonLeft(int k, int buttonWidth) { return k * (buttonWidth - 1); }

struct BarHit {
    TMPBtnType button;
    int left;  // the hit button's left edge
};

// Scans the visible buttons in bar order; the first whose columns [left, left + bw] hold x
// wins, so the border column shared by two buttons belongs to the left one.
std::optional<BarHit> hitButton(int x, TButtonSet visible, int buttonWidth);

// The visible button next to `from` in direction `step` (-1 or +1); `from` itself at the ends.
TMPBtnType neighbourButton(TMPBtnType from, int step, TButtonSet visible);
