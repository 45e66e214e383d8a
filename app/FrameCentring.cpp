/*
 * Centres a window by its frame rather than its client area. Installing places it at once with
 * estimated margins; the event filter then waits for a show, move or resize at which the real
 * margins are known, places it again and from then on does nothing.
 */
#include "FrameCentring.h"

#include "FormLayout.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

FrameCentring::FrameCentring(QWidget* window, QSize outerSize)
    : QObject(window), window_(window), outer_(outerSize)
{
}

void FrameCentring::install(QWidget* window, QSize outerSize)
{
    auto* centring = new FrameCentring(window, outerSize);
    window->installEventFilter(centring);
    // Placed before the first showing, so the window maps where it belongs.
    centring->place(centring->frameMargins());
}

QMargins FrameCentring::frameMargins() const
{
    if (window_->windowHandle()) {
        const QMargins own = window_->windowHandle()->frameMargins();
        if (!own.isNull())
            return own;
    }
    // Not mapped yet: the window manager frames our windows alike, so borrow a shown one's.
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window_ || !w->isVisible() || !w->windowHandle())
            continue;
        const QMargins other = w->windowHandle()->frameMargins();
        if (!other.isNull())
            return other;
    }
    return {};
}

void FrameCentring::place(const QMargins& frame)
{
    // Resizing takes the client size, so the frame comes off first: outer 400 × 300 with margins
    // 4, 4, 24 and 4 leaves 392 × 272.
    const QSize extra(frame.left() + frame.right(), frame.top() + frame.bottom());
    if (outer_.isValid())
        window_->resize(outer_ - extra);
    const QSize outer = outer_.isValid() ? outer_ : window_->size() + extra;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // For a top-level window, move() positions the frame's corner, so the outer size is the one to
    // centre.
    window_->move(centredPosition(screen->geometry().size(), outer));
}

bool FrameCentring::eventFilter(QObject* watched, QEvent* event)
{
    if (settled_ || watched != window_)
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize)
        return false;
    if (!window_->isVisible() || !window_->windowHandle())
        return false;
    const QMargins frame = window_->windowHandle()->frameMargins();
    // Null margins mean no frame is known yet; a window that never gets one keeps its first
    // placement.
    if (frame.isNull())
        return false;
    // Set before placing, because the resize and move there can send events straight back into
    // this filter.
    settled_ = true;
    place(frame);
    return false;
}
