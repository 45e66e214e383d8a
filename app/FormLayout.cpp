/*
 * Integer arithmetic for the window's geometry. The font height and the control edges go through
 * MulDiv and so round alike, while centring and the scroll range need no scaling.
 */
#include "FormLayout.h"

#include <algorithm>
#include <cstdint>

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const std::int64_t product = std::int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t p = product < 0 ? -product : product;
    const std::int64_t d = denominator < 0 ? -std::int64_t(denominator) : denominator;
    // Works on magnitudes so that halves move outward on both sides: 5 × 1 / 2 gives (5 + 1) / 2 =
    // 3, and -5 gives -3.
    const std::int64_t rounded = (p + d / 2) / d;
    return int(negative ? -rounded : rounded);
}

int scaledFontHeight(int storedHeight, int ppi, int storedPpi)
{
    if (ppi == storedPpi)
        return storedHeight;
    return MulDiv(storedHeight, ppi, storedPpi);
}

QRect scaleControl(const QRect& stored, int textHeight, int storedTextHeight)
{
    if (textHeight == storedTextHeight)
        return stored;
    const int left = MulDiv(stored.x(), textHeight, storedTextHeight);
    const int top = MulDiv(stored.y(), textHeight, storedTextHeight);
    // With a scale of 16/13, x 3 and width 3 give edges 4 and 7. Scaling the width by itself would
    // give 4 and end at 8, over a neighbour starting at 7.
    const int right = MulDiv(stored.x() + stored.width(), textHeight, storedTextHeight);
    const int bottom = MulDiv(stored.y() + stored.height(), textHeight, storedTextHeight);
    return QRect(left, top, right - left, bottom - top);
}

QPoint centredPosition(QSize screen, QSize window)
{
    return QPoint(std::max(0, (screen.width() - window.width()) / 2),
                  std::max(0, (screen.height() - window.height()) / 2));
}

QSize scrollRange(const QList<QRect>& controls)
{
    int right = 0;
    int bottom = 0;
    for (const QRect& r : controls) {
        // QRect::right() would be one pixel less than this edge.
        right = std::max(right, r.x() + r.width());
        bottom = std::max(bottom, r.y() + r.height());
    }
    return QSize(right, bottom);
}
