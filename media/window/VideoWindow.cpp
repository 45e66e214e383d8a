#include "window/VideoWindow.h"

#include "window/AccessibleVideoWindow.h"
#include "window/VideoWindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace media {

VideoWindow::VideoWindow(const QString& title, QSize picture, double sampleAspect)
    : QWidget(nullptr, Qt::Window), sampleAspect_(sampleAspect > 0.0 ? sampleAspect : 1.0)
{
    installVideoWindowAccessibility();
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setWindowTitle(title);
    native_ = picture;

    display_ = QSize(std::max(1, int(std::lround(picture.width() * sampleAspect_))), std::max(1, picture.height()));
    QSize size = display_;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        if (!screen->availableGeometry().isEmpty())
            size = placeVideoWindow(display_, {screen->availableGeometry(), {}, {}, {}}).size();
    }
    resize(size.expandedTo(QSize(16, 16)));
}

void VideoWindow::placeBeside(const QWidget* opener)
{
    const QScreen* screen = opener ? opener->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    PlacementScene scene;
    scene.available = screen->availableGeometry();
    const QWidget* owner = opener ? opener->window() : nullptr;
    if (owner && owner->isVisible() && !owner->isMinimized()) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        scene.ownerFrame = outer;
        // This window gets a frame like the owner's, from the same window manager.
        scene.frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                               outer.bottom() - inner.bottom());
        scene.keepClear = opener == owner ? outer : QRect(opener->mapToGlobal(QPoint(0, 0)), opener->size());
    }
    const QRect client = placeVideoWindow(display_, scene);
    setGeometry(QRect(client.topLeft(), client.size().expandedTo(QSize(16, 16))));
}

void VideoWindow::setPicture(const QImage& picture)
{
    picture_ = picture;
    update();
}

void VideoWindow::present(const QWidget* opener)
{
    if (isVisible())
        return;
    if (!placed_) {
        placed_ = true;
        placeBeside(opener);
    }
    show();
    // Shown without activation, the window still lands on top and may hide the program's
    // own windows where the screen left no room beside them: those go back above it. (Right
    // after a file dialog closes no window is active yet, so this cannot go by the active one.)
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this && window->isVisible() && !qobject_cast<VideoWindow*>(window)
            && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog))
            window->raise();
    }
}

QRect VideoWindow::pictureRect(QSize area, QSize picture, double sampleAspect)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    QSizeF display(picture.width() * sampleAspect, picture.height());
    display.scale(QSizeF(area), Qt::KeepAspectRatio);
    const int w = std::max(1, int(std::lround(display.width())));
    const int h = std::max(1, int(std::lround(display.height())));
    return QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h);
}

void VideoWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Pictures may come smaller than the file's (converted to the window's size): place
    // them by the file's own proportions.
    const QRect target = pictureRect(size(), native_.isEmpty() ? picture_.size() : native_, sampleAspect_);
    const QRegion bars = QRegion(rect()).subtracted(QRegion(target));
    for (const QRect& bar : bars)
        painter.fillRect(bar, Qt::black);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != picture_.size());
    painter.drawImage(target, picture_);
}

void VideoWindow::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void VideoWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        showNormal();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect target = pictureRect(size(), native_, sampleAspect_);
    emit pictureHeightChanged(int(std::ceil(target.height() * devicePixelRatioF())));
}

void VideoWindow::closeEvent(QCloseEvent* event)
{
    // The device lives on; the window comes back at the next play, seek or step.
    event->ignore();
    hide();
    emit userClosed();
}

}  // namespace media
