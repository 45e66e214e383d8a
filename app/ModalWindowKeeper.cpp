/*
 * An event filter on the application notices a modal window being minimised and queues a
 * zero-length timer that restores it. The event itself is passed on, so Qt still handles the state
 * change.
 */
#include "ModalWindowKeeper.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

void ModalWindowKeeper::install(QApplication* application)
{
    application->installEventFilter(new ModalWindowKeeper(application));
}

bool ModalWindowKeeper::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::WindowStateChange || !watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !window->isModal() || !(window->windowState() & Qt::WindowMinimized))
        return false;
    // Put back once the window system has finished minimising it, not in the middle of it.
    QTimer::singleShot(0, window, [window] {
        // Checked again because the window may have been restored or closed meanwhile. The window
        // is also the timer's context, so destroying it cancels the call.
        if (!(window->windowState() & Qt::WindowMinimized) || !window->isModal())
            return;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->show();
        window->raise();
        window->activateWindow();
    });
    return false;
}
