// A PulseAudio daemon of a test's own: a null sink named "private" on a socket in a
// private folder, kept awake by a silent stream, so a test can stop, continue, kill and
// start it again without disturbing anything else. Signals go to its process id only.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class PrivateSoundServer {
public:
    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // For PULSE_SERVER.
    QByteArray address() const;
    // (Re)starts it and waits until a client gets an answer; false when no pulseaudio can
    // be run here.
    bool start();
    void signal(int number);
    void kill();

private:
    QString socket() const;
    bool keepAwake();

    QTemporaryDir dir_;
    QProcess daemon_;
    QProcess keepAlive_;
};
