// ModalWindowKeeper: a modal window (a message box, the open-file dialog) is never left
// minimised. While it is open every other window of the program refuses input, so a box
// minimised out of sight (window managers draw a minimise button on every window, whatever
// the window asks for) would leave a program that answers nothing, not even its close button.
// A modal window that gets minimised is put straight back, in front and active.
//
// GUI thread only. Installed once on the application object, it watches every window's state
// changes; it is a child of the application.
#pragma once

#include <QObject>

class QApplication;

class ModalWindowKeeper : public QObject {
public:
    static void install(QApplication* application);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
