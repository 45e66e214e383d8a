// The message boxes' icons, drawn as shapes at the device pixels they land on, so they stay
// sharp at any scale factor: the style's own are 32-pixel pictures that a screen with 1.5 or
// 2 device pixels per logical one would blow up and blur.
//
// GUI thread only (QPixmap).
#pragma once

#include "MessageBox.h"

#include <QPixmap>

// The logical size of a box's icon, as the desktop's boxes show theirs.
inline constexpr int kMessageIconSize = 32;

// `icon` (Information: a blue disc with a white "i"; Stop: a red disc with a white cross) at
// `size` logical pixels, made at `devicePixelRatio` device pixels per logical one. Null for
// MessageIcon::None.
QPixmap messageIconPixmap(MessageIcon icon, int size, qreal devicePixelRatio);
