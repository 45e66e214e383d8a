// The transport bar as the end-to-end tests see it, in a capture of the main window: the
// coloured glyphs tell which buttons are enabled (an enabled button shows its fill colour, a
// disabled one an outline) and where to click them. And the road to a file: S, the open-file
// dialog, the path typed, Enter.
//
// Test thread only; every wait has a deadline.
#pragma once

#include "E2eDesktop.h"

#include <QString>

namespace e2e {

struct BarLook {
    ColourHits play, pause, stop;
};

BarLook lookAtBar(const QString& window);

bool nothingEnabled(const BarLook& b);
bool playEnabled(const BarLook& b);
bool playEnabledOnly(const BarLook& b);
bool playingLook(const BarLook& b);
bool pausedLook(const BarLook& b);

// Polls the bar until it looks as wanted; on failure keeps a picture of the screen for whoever
// reads the failure, and says what the bar looked like.
bool waitForBar(const QString& window, bool (*wanted)(const BarLook&), BarLook* last = nullptr,
                int timeoutMs = 10000);

// A click in the middle of a glyph found in the window's capture.
void clickGlyph(const QString& window, const ColourHits& glyph);

// S → the dialog → the path typed → Enter; false, with a warning, when the dialog did not
// come or did not go.
bool chooseFile(const QString& window, const QString& path);

}  // namespace e2e
