// A sound server of a test's own: a null sink named "private" on a socket in a private
// folder, kept awake by a silent stream, so a test can stop, continue, kill and start it
// again without disturbing anything else. Signals go to its own processes only.
//
// It is the kind the test run plays on: PulseAudio, or with VIDEO_TEST_SOUND_SERVER=pipewire
// PipeWire with pipewire-pulse and WirePlumber on a D-Bus of their own. Clients reach either
// through the PulseAudio protocol at address().
#pragma once

#include "EnvOverride.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

// Ends the calling test function unless `ready` (a started server, or what was built on one)
// holds: as a failure when the run named a sound server, which must then start, else as a
// skip, for machines that cannot run one.
#define REQUIRE_PRIVATE_SOUND_SERVER(ready)                                                    \
    do {                                                                                       \
        if (!(ready)) {                                                                        \
            QVERIFY2(!PrivateSoundServer::mustRun(), "the private sound server did not start"); \
            QSKIP("a private sound server cannot be run here");                                \
        }                                                                                      \
    } while (false)

class PrivateSoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };
    static Kind runKind();
    // True when the run named the kind: a server that does not start is then a failure of
    // the run, not a reason to skip.
    static bool mustRun();

    PrivateSoundServer();
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    Kind kind() const { return kind_; }
    // For PULSE_SERVER.
    QByteArray address() const;
    // Points PULSE_SERVER (the layer's sound, parec, pactl) at this server until the result
    // goes.
    EnvOverride pointClientsHere() const { return EnvOverride("PULSE_SERVER", address()); }
    // (Re)starts it and waits until a client gets an answer and the sink is the default;
    // false when the server cannot be run here.
    bool start();
    // To the processes that carry the sound (a stopped PipeWire is its daemon and its
    // PulseAudio front together), never to the bus or the session manager.
    void signal(int number);
    void kill();

private:
    struct Daemon {
        std::unique_ptr<QProcess> process;
        bool carriesSound;
    };

    bool startPulseAudio();
    bool startPipeWire();
    bool launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                bool carriesSound);
    bool answers() const;
    bool waitUntil(bool (PrivateSoundServer::*ready)() const);
    bool sinkIsDefault() const;
    QString socket() const;
    bool keepAwake();

    Kind kind_;
    QTemporaryDir dir_;
    std::vector<Daemon> daemons_;  // in start order
    QProcess keepAlive_;
};
