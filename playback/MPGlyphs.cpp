/*
 * Draws the button pictures pixel by pixel from simple geometric paths. drawGlyph() maps each
 * pixel's centre back to logical coordinates, tests it against shape() and colours it as fill,
 * outline or engraved edge. MPGlyphs runs this for every look and kind, masks out the background
 * and keeps the pixmaps until the device pixel ratio changes. glyphSize() and shape() must be
 * changed together, since whatever a shape has outside its size is cut off.
 */
#include "MPGlyphs.h"

#include <QBitmap>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const char* stem(TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return "MPPLAY";
    case btPause: return "MPPAUSE";
    case btStop: return "MPSTOP";
    case btNext: return "MPNEXT";
    case btPrev: return "MPPREV";
    case btStep: return "MPSTEP";
    case btBack: return "MPBACK";
    case btRecord: return "MPRECORD";
    case btEject: return "MPEJECT";
    }
    return "";
}

const char* prefix(GlyphLook look)
{
    switch (look) {
    case GlyphLook::Enabled: return "EN";
    case GlyphLook::Disabled: return "DI";
    case GlyphLook::Colored: return "CL";
    }
    return "";
}

}  // namespace

QSize glyphSize(GlyphLook look, TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return {17, 16};
    // The disabled look has narrower bars in shape(), hence one pixel less here.
    case btPause: return look == GlyphLook::Disabled ? QSize(12, 16) : QSize(13, 16);
    case btStop: return {17, 16};
    case btNext: return {21, 16};
    case btPrev: return {20, 16};
    case btStep: return {21, 16};
    case btBack: return {21, 16};
    case btRecord: return {13, 13};
    case btEject: return {19, 16};
    }
    return {};
}

namespace {

QPainterPath triangle(QPointF a, QPointF b, QPointF c)
{
    QPainterPath p;
    p.moveTo(a);
    p.lineTo(b);
    p.lineTo(c);
    p.closeSubpath();
    return p;
}

QPainterPath bar(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath p;
    p.addRect(x, y, w, h);
    return p;
}

// The shape in the glyph's own coordinates; pixel (x, y) belongs to it when its centre does.
QPainterPath shape(GlyphLook look, TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return triangle({5, 2}, {13, 8}, {5, 14});
    case btPause: {
        // Two bars with a gap of 2: at width 4 they cover x 2 to 6 and 8 to 12, at width 3 they
        // cover 2 to 5 and 7 to 10.
        const qreal w = look == GlyphLook::Disabled ? 3 : 4;
        return bar(2, 2, w, 12).united(bar(2 + w + 2, 2, w, 12));
    }
    case btStop: return bar(3, 2, 11, 12);
    case btNext: return triangle({3, 2}, {12, 8}, {3, 14}).united(bar(13, 2, 4, 12));
    case btPrev: return bar(3, 2, 4, 12).united(triangle({16, 2}, {7, 8}, {16, 14}));
    case btStep: return bar(3, 2, 4, 12).united(triangle({8, 2}, {17, 8}, {8, 14}));
    case btBack: return triangle({13, 2}, {4, 8}, {13, 14}).united(bar(14, 2, 4, 12));
    case btRecord: {
        QPainterPath p;
        // At scale 1 the radius of 5.1 takes in the pixel centres from 1.5 to 11.5 on the middle
        // row, which leaves pixels 0 and 12 free for the engraved edge.
        p.addEllipse(QPointF(6.5, 6.5), 5.1, 5.1);
        return p;
    }
    case btEject: return triangle({9.5, 2}, {16, 9}, {3, 9}).united(bar(3, 11, 13, 3));
    }
    return {};
}

}  // namespace

QString glyphName(GlyphLook look, TMPBtnType kind)
{
    return QString::asprintf("%s_%s", prefix(look), stem(kind));
}

QColor glyphFillColor(TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return {0, 255, 0};
    case btPause: return {255, 255, 0};
    case btStop:
    case btRecord: return {255, 0, 0};
    case btNext:
    case btPrev:
    case btStep:
    case btBack:
    case btEject: return {0, 0, 255};
    }
    return Qt::black;
}

QImage drawGlyph(GlyphLook look, TMPBtnType kind, qreal scale)
{
    const QSize logical = glyphSize(look, kind);
    // Rounds up so no part of the shape is cut: 17 * 1.5 = 25.5 gives 26. The small subtraction
    // keeps a product that floating point puts just above a whole number from gaining an extra
    // pixel.
    const QSize size(int(std::ceil(logical.width() * scale - 1e-9)), int(std::ceil(logical.height() * scale - 1e-9)));
    // Edges and outlines are one logical pixel wide: this many device pixels.
    const int edge = std::max(1, int(std::lround(scale)));
    const QPainterPath path = shape(look, kind);
    // Pixels beyond the image count as outside the shape, so a shape touching the border still
    // gets an outline there. At scale 2, pixel 10 is tested at logical 5.25.
    const auto inside = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < size.width() && y < size.height()
            && path.contains(QPointF((x + 0.5) / scale, (y + 0.5) / scale));
    };
    // Whether a pixel `edge` or fewer steps away in a direction passes the test.
    const auto near = [&](int x, int y, int dx, int dy, bool want) {
        for (int d = 1; d <= edge; ++d) {
            if (inside(x + d * dx, y + d * dy) == want)
                return true;
        }
        return false;
    };
    // An outline pixel lies inside the shape with the outside at most `edge` steps away, straight
    // left, right, up or down; diagonals do not count.
    const auto outline = [&](int x, int y) {
        return inside(x, y)
            && (near(x, y, -1, 0, false) || near(x, y, 1, 0, false) || near(x, y, 0, -1, false)
                || near(x, y, 0, 1, false));
    };

    QImage img(size, QImage::Format_RGB32);
    img.fill(kGlyphTransparent);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            if (inside(x, y)) {
                switch (look) {
                case GlyphLook::Enabled: img.setPixelColor(x, y, Qt::black); break;
                case GlyphLook::Colored:
                    img.setPixelColor(x, y, outline(x, y) ? QColor(Qt::black) : glyphFillColor(kind));
                    break;
                case GlyphLook::Disabled:
                    // The interior keeps the background colour and so becomes transparent with it;
                    // only the grey outline shows.
                    if (outline(x, y))
                        img.setPixelColor(x, y, kGlyphEdgeDark);
                    break;
                }
                continue;
            }
            // The engraved edge: outside the shape, dark where the shape lies below or to the
            // right, light where it lies above or to the left.
            if (near(x, y, 1, 0, true) || near(x, y, 0, 1, true))
                img.setPixelColor(x, y, kGlyphEdgeDark);
            else if (near(x, y, -1, 0, true) || near(x, y, 0, -1, true))
                img.setPixelColor(x, y, kGlyphEdgeLight);
        }
    }
    return img;
}

MPGlyphs::MPGlyphs(qreal devicePixelRatio) : ratio_(devicePixelRatio > 0 ? devicePixelRatio : 1.0)
{
    int widest = 0;
    int tallest = 0;
    for (auto look : {GlyphLook::Enabled, GlyphLook::Disabled, GlyphLook::Colored}) {
        for (auto kind : kAllButtons) {
            widest = std::max(widest, glyphSize(look, kind).width());
            tallest = std::max(tallest, glyphSize(look, kind).height());
        }
    }
    // Gives 21 + 8 by 16 + 4, so 29 by 20. These are logical pixels, so a later ratio change need
    // not recompute them.
    minimumButton_ = QSize(widest + 8, tallest + 4);
    draw();
}

void MPGlyphs::setDevicePixelRatio(qreal ratio)
{
    // A ratio of zero or less is ignored, and a practically equal one skips redrawing all the
    // pictures.
    if (ratio <= 0 || qFuzzyCompare(ratio, ratio_))
        return;
    ratio_ = ratio;
    draw();
}

void MPGlyphs::draw()
{
    for (auto look : {GlyphLook::Enabled, GlyphLook::Disabled, GlyphLook::Colored}) {
        for (auto kind : kAllButtons) {
            const QImage img = drawGlyph(look, kind, ratio_);
            QPixmap pm = QPixmap::fromImage(img);
            // Matches the exact background colour, which works because drawGlyph() sets whole
            // pixels without antialiasing; blended edges would keep a tint of the background.
            pm.setMask(QBitmap::fromImage(img.createMaskFromColor(kGlyphTransparent.rgb(), Qt::MaskInColor)));
            // Without the ratio, a glyph drawn at scale 2 would appear at twice its logical size.
            pm.setDevicePixelRatio(ratio_);
            // The look's enum value is the index, so a further GlyphLook needs a larger array and
            // a place in both loops over looks.
            pixmaps_[static_cast<std::size_t>(look)][kind] = std::move(pm);
        }
    }
}

const QPixmap& MPGlyphs::pixmap(GlyphLook look, TMPBtnType kind) const
{
    // The reference lasts as long as this object, but a redraw replaces the picture behind it.
    return pixmaps_[static_cast<std::size_t>(look)][kind];
}
