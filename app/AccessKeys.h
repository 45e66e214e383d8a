// AccessKeys: lets a typed character press the button whose access key it is, with or without
// Alt, wherever the focus is in the window. Neither control of the main window takes typed
// characters, so a key that the focused control leaves alone travels up to the area holding
// the controls, where this filter offers it to the buttons' access keys. Keys that reach the
// area go no further.
// GUI thread only; a child of the area it watches.
#pragma once

#include <QObject>

class QAbstractButton;
class QWidget;

class AccessKeys : public QObject {
public:
    static void install(QWidget* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AccessKeys(QWidget* area);
    QAbstractButton* buttonFor(const QString& typed) const;

    QWidget* area_;
};
