#include "ProportionalFont.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

QStringList proportionalSansFamilies()
{
    return {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans"),
            QStringLiteral("Sans Serif")};
}

QFont proportionalFont(const QFont& font)
{
    if (!QFontInfo(font).fixedPitch())
        return font;
    QFont replaced = font;
    replaced.setFamilies(proportionalSansFamilies());
    return replaced;
}

void keepDefaultFontsProportional()
{
    QApplication::setFont(proportionalFont(QApplication::font()));
    // A desktop may give menus a font of their own; without one these are the default above.
    for (const char* className : {"QMenuBar", "QMenu"}) {
        const QFont font = QApplication::font(className);
        const QFont replaced = proportionalFont(font);
        if (replaced != font)
            QApplication::setFont(replaced, className);
    }
}
