// A session bus of a test's own: a dbus-daemon on a socket in a temporary folder, with a
// configuration that lets anyone own any name and activates nothing (a service installed on
// the machine, a desktop portal say, never starts on it). The player, playerctl and the test's
// own stand-in services meet there, away from any bus of the user's.
//
// Test thread only. Destroying it ends the daemon.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace e2e {

class PrivateSessionBus {
public:
    PrivateSessionBus() = default;
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // False when dbus-daemon is missing or did not come up; error() says which.
    bool start();
    QString error() const { return error_; }
    QString address() const { return address_; }

    // The test's own connection to it (one per bus, made on first use).
    QDBusConnection connection();
    // A second, independent connection: a client beside a service in the same process.
    QDBusConnection connectAgain(const QString& name);

    // The test run's environment with DBUS_SESSION_BUS_ADDRESS pointing here.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    QString error_;
    QString connectionName_;
    QStringList extraConnections_;
};

// The test run's environment without any session bus.
QProcessEnvironment environmentWithoutBus();

}  // namespace e2e
