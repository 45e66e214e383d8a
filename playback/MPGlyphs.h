// The 27 button pictures of the transport bar (EN_/DI_/CL_ × nine stems), drawn in code in a
// 16-colour style: each on an olive (128,128,0) background that counts as transparent, with
// a one-pixel engraved edge (dark grey top/left, white bottom/right) around the shape.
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

// The bitmap itself, olive background included.
QImage drawGlyph(GlyphLook look, TMPBtnType kind);

// The fill colour of a kind's coloured look.
QColor glyphFillColor(TMPBtnType kind);

class MPGlyphs {
public:
    MPGlyphs();

    // Ready to draw: the olive pixels are masked out.
    const QPixmap& pixmap(GlyphLook look, TMPBtnType kind) const;
    QSize size(GlyphLook look, TMPBtnType kind) const { return pixmap(look, kind).size(); }

    // Widest glyph + 8 and tallest glyph + 4.
    QSize minimumButton() const { return minimumButton_; }

private:
    std::array<std::array<QPixmap, kButtonKinds>, 3> pixmaps_;
    QSize minimumButton_;
};
