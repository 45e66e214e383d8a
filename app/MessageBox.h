// The program's message boxes: the plain message box (Info menu), the information box (end of
// playback) and the error box. Each is built when shown, runs its own modal loop and is gone
// when the call returns; callers ignore how it was closed.
//
// GUI thread only. A box is application-modal and has no parent, so it never dies with a
// window beneath it; a box opened while another is open stacks above it. Quitting the
// application ends every open box's loop, innermost first.
#pragma once

#include <QString>

enum class MessageIcon { None, Information, Stop };

// Shows `text` under `caption`, wrapped within half the screen width, with one "OK" button that
// is both default and escape button. Returns when the box has been closed.
void showMessageBox(const QString& caption, const QString& text, MessageIcon icon);

// The plain message box: the application title as caption, no icon.
void showMessage(const QString& text);

// The information box: caption "Information" and the information icon.
void showInformation(const QString& text);

// Width of a box's text area: the text on one line, but never wider than half the screen,
// unless a single word is wider still.
int messageTextWidth(int singleLineWidth, int longestWordWidth, int screenWidth);
