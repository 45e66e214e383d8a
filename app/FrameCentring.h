// FrameCentring: centres a top-level window's outer frame on the primary screen when it is
// first shown, optionally giving the frame a fixed outer size.
//
// The window manager's frame is unknown until the window has been mapped and reparented, so
// the window is placed with the best guess (the frame of another window of ours, else none)
// and corrected once when the real frame margins arrive. After that the window is left alone:
// the user may move and resize it. GUI thread only; the filter is a child of the window.
#pragma once

#include <QMargins>
#include <QObject>
#include <QSize>

class QWidget;

class FrameCentring : public QObject {
public:
    // An invalid `outerSize` keeps the window's own size.
    static void install(QWidget* window, QSize outerSize = QSize());

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameCentring(QWidget* window, QSize outerSize);
    void place(const QMargins& frame);
    QMargins frameMargins() const;

    QWidget* window_;
    QSize outer_;
    bool settled_ = false;
};
