// ControlsExtent: keeps the scrollable size of the window's control area at the extent of its
// visible controls, the largest right and bottom edges, which is what the scroll bars show.
//
// The extent follows the controls as they finally lie: the transport bar fits its width to its
// buttons once it is laid out, after the layout has been scaled to the screen, and a control
// may move, resize, show or hide later. GUI thread only; the watcher is a child of the area.
#pragma once

#include <QObject>

class QWidget;

class ControlsExtent : public QObject {
public:
    // Watches the direct child widgets `controls` has now, and sets its minimum size at once.
    static void install(QWidget* controls);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ControlsExtent(QWidget* controls);
    void update();

    QWidget* controls_;
};
