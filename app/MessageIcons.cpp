/*
 * Draws the icons as vector shapes whose measures are fractions of the side s, so they keep their
 * proportions at any size. messageIconPixmap allocates device pixels, gives the pixmap its ratio
 * and passes a painter working in logical units to the drawing function for the icon.
 */
#include "MessageIcons.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

void drawDisc(QPainter& p, qreal s, const QColor& fill)
{
    const qreal rim = s / 32.0;
    p.setPen(QPen(fill.darker(140), rim));
    p.setBrush(fill);
    // The pen straddles the outline, so the rectangle is inset by half the rim and another half
    // unit. At s = 32 the rim is 1, the rectangle runs from 1 to 31 and the stroke ends at 0.5 and
    // 31.5, inside the pixmap.
    p.drawEllipse(QRectF(rim / 2 + 0.5, rim / 2 + 0.5, s - rim - 1, s - rim - 1));
}

void drawInformation(QPainter& p, qreal s)
{
    drawDisc(p, s, QColor(32, 96, 200));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(s / 2, s * 0.28), s * 0.085, s * 0.085);
    p.drawRoundedRect(QRectF(s / 2 - s * 0.075, s * 0.42, s * 0.15, s * 0.36), s * 0.03, s * 0.03);
}

void drawStop(QPainter& p, qreal s)
{
    drawDisc(p, s, QColor(204, 32, 32));
    QPen cross(Qt::white, s * 0.12, Qt::SolidLine, Qt::RoundCap);
    p.setPen(cross);
    p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
    p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
}

}  // namespace

QPixmap messageIconPixmap(MessageIcon icon, int size, qreal devicePixelRatio)
{
    if (icon == MessageIcon::None || size <= 0)
        return {};
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    const int device = int(std::ceil(size * ratio));
    QPixmap pm(device, device);
    // A new pixmap's contents are undefined; without this the corners around the disc could show
    // garbage.
    pm.fill(Qt::transparent);
    // Painted in logical units on a pixmap that knows its ratio: every edge lands on the
    // device pixel grid at the device's own resolution.
    pm.setDevicePixelRatio(ratio);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case MessageIcon::Information: drawInformation(p, size); break;
    case MessageIcon::Stop: drawStop(p, size); break;
    case MessageIcon::None: break;
    }
    return pm;
}
