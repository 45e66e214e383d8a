// The 27 button pictures of the transport bar (EN_/DI_/CL_ × nine stems), drawn in code in a
// 16-colour style: each on an olive (128,128,0) background that counts as transparent, with
// a one-pixel engraved edge (dark grey top/left, white bottom/right) around the shape.
// On a screen with more device pixels than logical ones (a scale factor of 1.5 or 2) the
// shapes are drawn afresh at that many pixels, edges included, instead of the 16-pixel art
// being blown up: the pixmaps carry the device pixel ratio and keep their logical size.
// GUI thread only (QPixmap). Owned by one TMediaPlayer; made when it is created.
#pragma once

#include "TMPBtnType.h"

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <array>

enum class GlyphLook : std::uint8_t { Enabled, Disabled, Colored };

inline const QColor kGlyphTransparent{128, 128, 0};
inline const QColor kGlyphEdgeDark{128, 128, 128};
inline const QColor kGlyphEdgeLight{255, 255, 255};

// "EN_MPPLAY", "DI_MPPAUSE", "CL_MPEJECT" ...
QString glyphName(GlyphLook look, TMPBtnType kind);

// The glyph's size in logical pixels.
QSize glyphSize(GlyphLook look, TMPBtnType kind);

// The bitmap itself, olive background included, at `scale` device pixels per logical pixel:
// glyphSize × scale rounded up, the engraved edge round(scale) pixels wide.
QImage drawGlyph(GlyphLook look, TMPBtnType kind, qreal scale = 1.0);

// The fill colour of a kind's coloured look.
QColor glyphFillColor(TMPBtnType kind);

class MPGlyphs {
public:
    explicit MPGlyphs(qreal devicePixelRatio = 1.0);

    // Redraws the glyphs for another device pixel ratio (the window moved to another screen).
    void setDevicePixelRatio(qreal ratio);
    qreal devicePixelRatio() const { return ratio_; }

    // Ready to draw: the olive pixels are masked out.
    const QPixmap& pixmap(GlyphLook look, TMPBtnType kind) const;
    // In logical pixels, whatever the device pixel ratio.
    QSize size(GlyphLook look, TMPBtnType kind) const { return glyphSize(look, kind); }

    // Widest glyph + 8 and tallest glyph + 4.
    QSize minimumButton() const { return minimumButton_; }

private:
    void draw();

    qreal ratio_ = 1.0;
    std::array<std::array<QPixmap, kButtonKinds>, 3> pixmaps_;
    QSize minimumButton_;
};
