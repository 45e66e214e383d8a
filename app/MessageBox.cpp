/*
 * Builds a modal dialog on the stack from an optional icon, wrapped text and an OK button, sizes
 * it to its contents and blocks in a nested event loop until it is closed. showMessage and
 * showInformation only choose the caption and icon for showMessageBox. The text's width is fixed
 * before the layout is sized: textWidth measures the string in the label's own font, and
 * messageTextWidth turns those measurements into one width.
 */
#include "MessageBox.h"

#include "ApplicationTitle.h"
#include "FrameCentring.h"
#include "MessageIcons.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSpacerItem>

#include <algorithm>
#include <cmath>

int messageTextWidth(int singleLineWidth, int longestWordWidth, int screenWidth)
{
    // On a 1920-pixel screen a 1500-pixel line is held to 960, a 300-pixel line keeps 300, and a
    // 1100-pixel word wins over the limit with 1100. The label wraps between words, so a narrower
    // area would cut that word off.
    return std::max(std::min(singleLineWidth, screenWidth / 2), longestWordWidth);
}

namespace {

int textWidth(const QString& text, const QFont& font, int screenWidth)
{
    const QFontMetricsF fm(font);
    // Rounded up: a label a fraction of a pixel narrower than its text would wrap the last word.
    const auto advance = [&](const QString& s) { return int(std::ceil(fm.horizontalAdvance(s))); };
    int longestWord = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, advance(word));
    return messageTextWidth(advance(text), longestWord, screenWidth);
}

}  // namespace

void showMessageBox(const QString& caption, const QString& text, MessageIcon icon)
{
    QDialog box(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                             | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    box.setObjectName(QStringLiteral("MessageBox"));
    box.setWindowTitle(caption);
    box.setWindowModality(Qt::ApplicationModal);

    // The grid and the widgets belong to the box, so they are destroyed with it when the function
    // returns.
    auto* grid = new QGridLayout(&box);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);

    if (icon != MessageIcon::None) {
        auto* iconLabel = new QLabel(&box);
        iconLabel->setObjectName(QStringLiteral("MessageIcon"));
        iconLabel->setPixmap(messageIconPixmap(icon, kMessageIconSize, box.devicePixelRatioF()));
        iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(iconLabel, 0, 0, Qt::AlignLeft | Qt::AlignTop);
    }

    auto* label = new QLabel(&box);
    label->setObjectName(QStringLiteral("MessageText"));
    // Markup characters in a text are shown as they are, not interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const QScreen* screen = QGuiApplication::primaryScreen();
    label->setFixedWidth(textWidth(text, label->font(), screen ? screen->geometry().width() : 1024));
    // The text keeps column 1 even without an icon; column 0 is then empty.
    grid->addWidget(label, 0, 1, Qt::AlignLeft | Qt::AlignTop);

    auto* ok = new QPushButton(QStringLiteral("OK"), &box);
    ok->setObjectName(QStringLiteral("OkButton"));
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    grid->addWidget(ok, 1, 0, 1, 2, Qt::AlignHCenter);
    ok->setFocus();

    // A short text must not leave the caption cut off in the title bar: room for the caption
    // in a bold title font, plus the window manager's icon and buttons.
    QFont captionFont = box.font();
    captionFont.setBold(true);
    const int captionRoom = QFontMetrics(captionFont).horizontalAdvance(caption) + 110;
    // Sets a least width for both columns together: a caption measuring 300 pixels asks for 410.
    grid->addItem(new QSpacerItem(captionRoom, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);  // the widening goes to the right of the text, which stays beside the icon

    box.adjustSize();
    FrameCentring::install(&box);
    box.exec();
}

void showMessage(const QString& text)
{
    showMessageBox(theApplicationTitle(), text, MessageIcon::None);
}

void showInformation(const QString& text)
{
    showMessageBox(QStringLiteral("Information"), text, MessageIcon::Information);
}
