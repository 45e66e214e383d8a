// TerminationSignals: turns SIGTERM, SIGINT and SIGHUP (logoff, shutdown, kill, Ctrl+C, a closed
// terminal) into a Qt signal on the GUI thread, so the program ends the way it ends when its
// window is closed instead of being killed with its device and sound stream open.
//
// The handler only writes one byte into a pipe (the one thing a signal handler may safely do);
// a socket notifier reads it in whatever event loop runs, nested ones (message boxes, the
// open-file dialog) included. One object per process, made and used on the GUI thread. While
// it lives the three signals are caught; destroying it gives them back their default actions.
#pragma once

#include <QObject>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // One of the signals arrived; `number` is the first of them that was read.
    void received(int number);

private:
    void drain();

    QSocketNotifier* notifier_ = nullptr;
};
