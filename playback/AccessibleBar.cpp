/*
 * Presents the player bar to assistive tools as a toolbar whose buttons are children, though they
 * are drawn by the bar and are no widgets. Once installBarAccessibility() has run, Qt asks
 * makeBarInterface() for the bar's interface, which makes a button's interface when it is first
 * asked for and keeps its id. Button interfaces hold no state of their own: they ask the player at
 * each call, and a press goes back to it through pressButton(). Announcements take a separate
 * path, to Qt and then to an optional listener.
 */
#include "AccessibleBar.h"

#include "Exception.h"
#include "TMediaPlayer.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <array>

namespace {

// One button of the bar, known by its kind. The player is held by a QPointer, which turns null
// when the player is destroyed, so an interface that outlives it reports itself invalid instead of
// reaching a dead widget.
class AccessibleBarButton : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    AccessibleBarButton(TMediaPlayer* player, TMPBtnType kind) : player_(player), kind_(kind) {}

    bool isValid() const override { return !player_.isNull(); }
    // A button is no object of its own; events about it name the bar and the child index.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        return player_ ? player_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(player_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? accessibleButtonName(kind_) : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QAccessible::Role role() const override { return QAccessible::Button; }

    QRect rect() const override
    {
        // A button that is not shown has an empty rectangle; the others are moved from the bar's
        // coordinates to the screen's, which Qt expects here.
        if (!player_ || !player_->VisibleButtons().contains(kind_))
            return {};
        const QRect box = player_->buttonRect(kind_);
        return QRect(player_->mapToGlobal(box.topLeft()), box.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!player_) {
            s.invalid = true;
            return s;
        }
        const bool shown = player_->VisibleButtons().contains(kind_) && player_->isVisible();
        s.invisible = !shown;
        // Both must hold for the button to be usable: the bar as a whole enabled and this button
        // active in it.
        s.disabled = !(player_->isEnabled() && player_->buttonActive(kind_));
        s.focusable = shown;
        s.focused = player_->hasFocus() && player_->focusedButton() == kind_;
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    void doAction(const QString& action) override
    {
        if (action != pressAction() || !player_)
            return;
        // Called from Qt's side (the AT-SPI bridge), not from one of our event handlers: an
        // error of the command goes to the application's dispatch point from here.
        if (!dispatchHandlerError) {
            // With no dispatch point set, an exception passes on to the caller.
            player_->pressButton(kind_);
            return;
        }
        try {
            player_->pressButton(kind_);
        } catch (...) {
            dispatchHandlerError(std::current_exception());
        }
    }

private:
    QPointer<TMediaPlayer> player_;
    TMPBtnType kind_;
};

class AccessibleBar : public QAccessibleWidget {
public:
    explicit AccessibleBar(TMediaPlayer* player) : QAccessibleWidget(player, QAccessible::ToolBar) {}

    // Counts hidden buttons too, so that a child's index stays the same when the set of visible
    // buttons changes; state() reports the hidden ones as invisible.
    int childCount() const override { return kButtonKinds; }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= kButtonKinds)
            return nullptr;
        // An id of 0 means not made yet. Registering hands the interface to Qt's cache, and
        // keeping the id makes later calls return the same object, which indexOfChild() relies on
        // when it compares pointers.
        QAccessible::Id& id = buttons_[std::size_t(index)];
        if (id == 0)
            id = QAccessible::registerAccessibleInterface(new AccessibleBarButton(player(), kAllButtons[std::size_t(index)]));
        return QAccessible::accessibleInterface(id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (int i = 0; i < kButtonKinds; ++i) {
            // Looks only at buttons already made: an interface that was never handed out cannot be
            // the one asked about.
            if (buttons_[std::size_t(i)] != 0 && QAccessible::accessibleInterface(buttons_[std::size_t(i)]) == child)
                return i;
        }
        return -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const TMediaPlayer* bar = player();
        const QPoint local = bar->mapFromGlobal(QPoint(x, y));
        for (auto kind : kAllButtons) {
            // Hidden kinds are skipped before their rectangle is looked at. The point arrives in
            // screen coordinates and is compared in the bar's own.
            if (bar->VisibleButtons().contains(kind) && bar->buttonRect(kind).contains(local))
                return child(accessibleIndex(kind));
        }
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const TMediaPlayer* bar = player();
        if (bar->hasFocus())
            return child(accessibleIndex(bar->focusedButton()));
        return QAccessibleWidget::focusChild();
    }

protected:
    // The cache owns the registered buttons and would keep them after the bar's interface is gone,
    // so they are deleted here by id.
    ~AccessibleBar() override
    {
        for (QAccessible::Id id : buttons_) {
            if (id != 0)
                QAccessible::deleteAccessibleInterface(id);
        }
    }

private:
    TMediaPlayer* player() const { return static_cast<TMediaPlayer*>(widget()); }

    mutable std::array<QAccessible::Id, kButtonKinds> buttons_{};
};

BarAnnouncementListener announcementListener = nullptr;

QAccessibleInterface* makeBarInterface(const QString& className, QObject* object)
{
    // Qt calls a factory with the object's class name and then those of its base classes, so a
    // class derived from the player is matched as well. Null leaves the object to other factories.
    if (className != QLatin1String("TMediaPlayer"))
        return nullptr;
    auto* player = qobject_cast<TMediaPlayer*>(object);
    return player ? new AccessibleBar(player) : nullptr;
}

}  // namespace

void installBarAccessibility()
{
    // The static's initializer runs once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(&makeBarInterface);
        return true;
    }();
    (void)installed;
}

// The names are what a screen reader speaks, in Danish. There is no default case, so a compiler
// can warn when a new kind lacks a name; a value outside the list gives an empty string.
QString accessibleButtonName(TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return QStringLiteral("Afspil");
    case btPause: return QStringLiteral("Pause");
    case btStop: return QStringLiteral("Stop");
    case btNext: return QStringLiteral("Næste");
    case btPrev: return QStringLiteral("Forrige");
    case btStep: return QStringLiteral("Trin frem");
    case btBack: return QStringLiteral("Trin tilbage");
    case btRecord: return QStringLiteral("Optag");
    case btEject: return QStringLiteral("Skub ud");
    }
    return {};
}

// Both calls happen before this returns, and the event is not deleted here. The listener pointer
// has no lock, so it must not be changed while another thread announces.
void announceToAssistiveTools(QAccessibleEvent* event)
{
    QAccessible::updateAccessibility(event);
    if (announcementListener)
        announcementListener(event);
}

void setBarAnnouncementListener(BarAnnouncementListener listener) { announcementListener = listener; }
