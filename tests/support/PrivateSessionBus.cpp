/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it in the foreground and
 * reads the address the daemon prints. That address feeds both the Qt connections made here and
 * the environment handed to other programs, so start() has to succeed before either is of use.
 * Connection names are built from the object's pointer and kept for the destructor.
 */
#include "PrivateSessionBus.h"

#include "EndProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace e2e {

PrivateSessionBus::~PrivateSessionBus()
{
    // Qt keeps connections in a process-wide table by name; one left there could be handed to a
    // later bus object that lands at the same pointer.
    for (const QString& name : extraConnections_)
        QDBusConnection::disconnectFromBus(name);
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    testproc::endProcess(daemon_, 5000);
}

bool PrivateSessionBus::start()
{
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty()) {
        error_ = QStringLiteral("dbus-daemon is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString config = dir_.filePath("bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(dir_.path())
                   .toUtf8());
    // Closing flushes the buffered text, so the daemon finds the whole configuration when it
    // starts.
    file.close();

    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--nopidfile", "--print-address=1"});
    if (!daemon_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(10000);
    // The address may come in pieces: reading goes on until a newline, and remainingTime() holds
    // all the pieces together to ten seconds.
    while (!out.contains('\n') && daemon_.waitForReadyRead(int(deadline.remainingTime())))
        out += daemon_.readAllStandardOutput();
    address_ = QString::fromUtf8(out).trimmed();
    if (address_.isEmpty()) {
        error_ = QStringLiteral("dbus-daemon said no address: ") + QString::fromLocal8Bit(daemon_.readAllStandardError());
        return false;
    }
    return true;
}

QDBusConnection PrivateSessionBus::connection()
{
    if (connectionName_.isEmpty()) {
        // The name is set whether or not connecting succeeds, so later calls only look it up.
        connectionName_ = QStringLiteral("test-bus-%1").arg(quintptr(this));
        QDBusConnection::connectToBus(address_, connectionName_);
    }
    return QDBusConnection(connectionName_);
}

QDBusConnection PrivateSessionBus::connectAgain(const QString& name)
{
    // For an object at 4096, "client" gives "test-bus-4096-client". Each call needs a new name,
    // since Qt returns the existing connection for a known one.
    const QString full = QStringLiteral("test-bus-%1-%2").arg(quintptr(this)).arg(name);
    extraConnections_ << full;
    return QDBusConnection::connectToBus(address_, full);
}

QProcessEnvironment PrivateSessionBus::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address_);
    return env;
}

QProcessEnvironment environmentWithoutBus()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}

}  // namespace e2e
