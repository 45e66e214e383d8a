// The window in which a video device shows its pictures: a top-level window of the device's
// own, titled with the file name, sized to the picture's display aspect within the screen,
// placed beside the window of the control that opened the device (VideoWindowPlacement) and
// letterboxed when resized. Double-click toggles full screen, Esc leaves it. Closing it by
// the user only hides it and tells the device (userClosed).
//
// Threads: GUI thread only. Owned by its device, which destroys it when it closes.
#pragma once

#include <QImage>
#include <QWidget>

namespace media {

class VideoWindow : public QWidget {
    Q_OBJECT
public:
    VideoWindow(const QString& title, QSize picture, double sampleAspect);

    void setPicture(const QImage& picture);
    // The picture size the window was made for.
    QSize nativeSize() const { return native_; }
    QImage picture() const { return picture_; }
    // Shows the window without taking the keyboard focus from the active window. The first
    // time, the window is placed beside the window of `opener`, the control that opened the
    // device (centred on the screen without one); later it shows where the user left it.
    void present(const QWidget* opener = nullptr);
    // The rectangle the picture takes in a widget of size `area`, keeping its display aspect.
    static QRect pictureRect(QSize area, QSize picture, double sampleAspect);

signals:
    void userClosed();
    // The height in device pixels the picture takes now.
    void pictureHeightChanged(int height);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBeside(const QWidget* opener);

    QImage picture_;
    QSize display_;  // the picture's size at its display aspect
    bool placed_ = false;
    QSize native_;
    double sampleAspect_ = 1.0;
};

}  // namespace media
