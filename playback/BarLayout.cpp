/*
 * Places the visible buttons side by side with overlapping borders, so each starts buttonWidth - 1
 * after the last.
 */
#include "BarLayout.h"

#include <algorithm>

BarLayout layoutBar(BarSize bar, TButtonSet visible, BarSize minButton)
{
    // At least 1, as an empty set would divide by zero below.
    const int n = std::max(1, visible.count());
    BarLayout out;
    // Width 200 with 9 buttons gives 199 / 9 + 1 = 23, and a wanted width of 9 * 22 + 1 = 199.
    out.buttonWidth = (bar.width - 1) / n + 1;
    out.wanted.width = std::max(n * (out.buttonWidth - 1) + 1, n * (minButton.width - 1) + 1);
    out.wanted.height = std::max(bar.height, minButton.height);
    return out;
}

std::optional<BarHit> hitButton(int x, TButtonSet visible, int buttonWidth)
{
    int left = 0;
    for (auto kind : kAllButtons) {
        if (!visible.contains(kind))
            continue;
        if (left <= x && x <= left + buttonWidth)
            return BarHit{kind, left};
        left += buttonWidth - 1;
    }
    return std::nullopt;
}

TMPBtnType neighbourButton(TMPBtnType from, int step, TButtonSet visible)
{
    for (int i = static_cast<int>(from) + step; i >= 0 && i < kButtonKinds; i += step) {
        const auto kind = static_cast<TMPBtnType>(i);
        if (visible.contains(kind))
            return kind;
    }
    return from;
}
