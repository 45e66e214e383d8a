#include "AccessKeys.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

AccessKeys::AccessKeys(QWidget* area) : QObject(area), area_(area) {}

void AccessKeys::install(QWidget* area)
{
    area->installEventFilter(new AccessKeys(area));
}

QAbstractButton* AccessKeys::buttonFor(const QString& typed) const
{
    const QKeySequence wanted = QKeySequence::mnemonic(QStringLiteral("&") + typed);
    for (QAbstractButton* button : area_->findChildren<QAbstractButton*>()) {
        if (!button->isVisible() || !button->isEnabled())
            continue;
        if (!wanted.isEmpty() && QKeySequence::mnemonic(button->text()) == wanted)
            return button;
    }
    return nullptr;
}

bool AccessKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != area_ || event->type() != QEvent::KeyPress)
        return false;
    // A key no control took ends here: the area around the controls does not scroll by
    // keyboard, so the arrows stay the player's even when scroll bars show.
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::AltModifier | Qt::KeypadModifier);
    if (others != Qt::NoModifier || key->text().size() != 1 || !key->text().at(0).isLetterOrNumber())
        return true;
    if (QAbstractButton* button = buttonFor(key->text()))
        button->click();
    return true;
}
