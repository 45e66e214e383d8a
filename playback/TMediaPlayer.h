// Placeholder of the transport bar; replaced by the real control.
#pragma once
#include <QWidget>

class TMediaPlayer : public QWidget {
    Q_OBJECT
public:
    explicit TMediaPlayer(QWidget* parent = nullptr) : QWidget(parent) { resize(240, 30); }
signals:
    void Notify(QObject* sender);
};
