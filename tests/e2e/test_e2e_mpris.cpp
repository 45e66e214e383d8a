// The desktop's media controls (MPRIS 2) drive the real player on a private session bus, through
// playerctl as a user's media keys and panels would, and read what it says: its name, status,
// file and position. A request presses the bar's own button, so the bar, the device and the
// "Afspilning afsluttet" box follow as for a click; while a box is shown a request does nothing.
#include "AviMaker.h"
#include "E2eBar.h"
#include "E2eDesktop.h"
#include "PrivateSessionBus.h"

#include <QDBusArgument>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <csignal>

using e2e::pausedLook;
using e2e::playEnabledOnly;
using e2e::playingLook;
using e2e::waitForBar;

namespace {

// property() and the QDBusInterface objects use this path and these interface names. playerctl's
// -p takes only the end of the bus name: "video" for org.mpris.MediaPlayer2.video.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

}  // namespace

// The tests share one bus and one directory of films, but each starts its own player. Each ends
// with quit(), which waits for the process to exit, so that the name "video" is free again for the
// next test.
class MprisE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString shortVideo_;
    QString longVideo_;
    e2e::PrivateSessionBus bus_;

    // playerctl on the test's bus; its output without the final newline, or null when it failed.
    QString playerctl(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(bus_.environment());
        p.start("playerctl", args);
        // waitForFinished() is also false when the program could not be started. After a timeout,
        // destroying the QProcess kills a playerctl that still runs.
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return {};
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Only the last newline goes. The list from "-l" keeps those between names, so splitting
        // "video\nvideo.instance7" gives two entries and no empty third.
        if (out.endsWith(QLatin1Char('\n')))
            out.chop(1);
        return out;
    }

    // Runs playerctl anew for each poll and keeps the last answer for the warning. playerctl()
    // itself may wait 10 s, so one slow call can outlast timeoutMs.
    bool statusBecomes(const QString& wanted, int timeoutMs = 5000)
    {
        QString last;
        const bool ok = QTest::qWaitFor(
            [&] {
                last = playerctl({"-p", "video", "status"});
                return last == wanted;
            },
            timeoutMs);
        if (!ok)
            qWarning("status is \"%s\", not \"%s\"", qPrintable(last), qPrintable(wanted));
        return ok;
    }

    // Asks the player directly, without playerctl. Get wraps the value in a D-Bus variant, which
    // is unwrapped here. An error or a timeout gives an invalid QVariant, which converts to false,
    // 0 or an empty string; a check for true or for a positive number therefore also shows that
    // the call was answered.
    QVariant property(const QString& interface, const QString& name)
    {
        QDBusMessage get = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.video", kPath,
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << interface << name;
        const QDBusMessage reply = bus_.connection().call(get, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments().value(0).value<QDBusVariant>().variant()
                                                          : QVariant();
    }

    // A QVERIFY that fails in here returns from this function only: the failure is recorded, but
    // the calling test runs on.
    void dismissInformationBox()
    {
        const auto info = e2e::waitForWindow("^Information$", 10000);
        QVERIFY2(info, "no \"Afspilning afsluttet\" box");
        e2e::focus(*info);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));
    }

    // The window may be there before the bus name, so both are awaited. contains() compares whole
    // entries: "video.instance7" does not pass for "video".
    bool startPlayer(e2e::Player& player)
    {
        if (!player.start(bus_.environment()) || !player.mainWindow())
            return false;
        return QTest::qWaitFor([&] { return playerctl({"-l"}).split('\n').contains("video"); }, 10000);
    }

    // Ends the player over D-Bus. The reply to Quit is not looked at; what counts is that the
    // process exits by itself with code 0.
    void quit(e2e::Player& player)
    {
        QDBusInterface root("org.mpris.MediaPlayer2.video", kPath, kRoot, bus_.connection());
        root.call("Quit");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all the tests of the class.
        if (!e2e::haveDesktop())
            QSKIP("no X server to drive");
        if (QStandardPaths::findExecutable("playerctl").isEmpty())
            QSKIP("playerctl is not installed");
        QVERIFY2(bus_.start(), qPrintable(bus_.error()));
        QVERIFY(dir_.isValid());
        testavi::AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.width = 160;
        recipe.height = 120;
        recipe.frames = 50;  // 2 s at 25 fps
        QString error;
        shortVideo_ = dir_.filePath("Min lille film.avi");
        QVERIFY2(testavi::makeAvi(shortVideo_, recipe, &error), qPrintable(error));
        // The recipe is reused with only the length changed. 750 frames at 25 fps are the 30000000
        // microseconds that drivesTheBar() expects as length and as end position.
        recipe.frames = 750;  // 30 s
        longVideo_ = dir_.filePath("Lang film.avi");
        QVERIFY2(testavi::makeAvi(longVideo_, recipe, &error), qPrintable(error));
    }

    void describesItselfWithNothingOpen()
    {
        e2e::Player player;
        QVERIFY(startPlayer(player));
        QCOMPARE(playerctl({"-p", "video", "status"}), QStringLiteral("Stopped"));
        QCOMPARE(property(kRoot, "Identity").toString(), QStringLiteral("Video"));
        QCOMPARE(property(kRoot, "DesktopEntry").toString(), QStringLiteral("video"));
        QCOMPARE(property(kRoot, "CanQuit").toBool(), true);
        QCOMPARE(property(kRoot, "CanRaise").toBool(), true);
        QCOMPARE(property(kRoot, "HasTrackList").toBool(), false);
        // A D-Bus dictionary arrives still marshalled, as a QDBusArgument, and must be cast to a
        // map before it can be looked into.
        QVERIFY(qdbus_cast<QVariantMap>(property(kPlayer, "Metadata").value<QDBusArgument>()).isEmpty());
        for (const char* name : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek"})
            QVERIFY2(!property(kPlayer, name).toBool(), name);
        QCOMPARE(property(kPlayer, "CanControl").toBool(), true);
        QCOMPARE(property(kPlayer, "Rate").toDouble(), 1.0);
        // Qt holds null and empty strings equal, so this accepts both an empty title and a
        // playerctl that fails for want of one.
        QCOMPARE(playerctl({"-p", "video", "metadata", "xesam:title"}), QString());
        // Nothing to press: the bar stays as it is.
        playerctl({"-p", "video", "play"});
        QTest::qWait(500);
        QCOMPARE(playerctl({"-p", "video", "status"}), QStringLiteral("Stopped"));

        // Raise brings a minimised window back.
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::run("xdotool", {"windowminimize", "--sync", *window});
        QCOMPARE(e2e::windowState(*window), QStringLiteral("Iconic"));
        QDBusInterface root("org.mpris.MediaPlayer2.video", kPath, kRoot, bus_.connection());
        root.call("Raise");
        // The window manager restores the window in its own time, so the state is polled instead
        // of read once.
        QVERIFY(QTest::qWaitFor([&] { return e2e::windowState(*window) == QStringLiteral("Normal"); }, 5000));
        quit(player);
    }

    void drivesTheBar()
    {
        e2e::Player player;
        QVERIFY(startPlayer(player));
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(e2e::chooseFile(*window, longVideo_));
        QVERIFY(waitForBar(*window, playEnabledOnly));
        QVERIFY(statusBecomes("Stopped"));
        QCOMPARE(playerctl({"-p", "video", "metadata", "xesam:title"}), QStringLiteral("Lang film.avi"));
        QCOMPARE(playerctl({"-p", "video", "metadata", "xesam:url"}),
                 QString::fromLatin1(QUrl::fromLocalFile(longVideo_).toEncoded()));
        // The comparison above takes its expected value from QUrl; this one pins the form itself,
        // with the space as %20.
        QVERIFY2(playerctl({"-p", "video", "metadata", "xesam:url"}).contains("Lang%20film.avi"), "not encoded");
        QCOMPARE(playerctl({"-p", "video", "metadata", "mpris:length"}), QStringLiteral("30000000"));
        QVERIFY(property(kPlayer, "CanPlay").toBool());
        QVERIFY(!property(kPlayer, "CanPause").toBool());

        playerctl({"-p", "video", "play"});
        QVERIFY(statusBecomes("Playing"));
        QVERIFY(waitForBar(*window, playingLook));
        QVERIFY(property(kPlayer, "CanPause").toBool());
        // True while playing too: PlayPause, which pauses then, is offered.
        QVERIFY(property(kPlayer, "CanPlay").toBool());
        QVERIFY(QTest::qWaitFor([&] { return property(kPlayer, "Position").toLongLong() > 0; }, 5000));

        // A pause cuts the play command off: its notice brings the box, as after a click.
        playerctl({"-p", "video", "pause"});
        QVERIFY(statusBecomes("Paused"));
        dismissInformationBox();
        QVERIFY(waitForBar(*window, pausedLook));
        const qlonglong pausedAt = property(kPlayer, "Position").toLongLong();
        // Strictly between the ends: a pause that rewound to 0 or jumped to the end would fail.
        QVERIFY2(pausedAt > 0 && pausedAt < 30000000, qPrintable(QString::number(pausedAt)));
        QTest::qWait(300);
        // Had the film run on, the 300 ms would have added about 300000 microseconds.
        QCOMPARE(property(kPlayer, "Position").toLongLong(), pausedAt);

        playerctl({"-p", "video", "play-pause"});
        QVERIFY(statusBecomes("Playing"));
        QVERIFY(waitForBar(*window, playingLook));
        playerctl({"-p", "video", "play-pause"});
        QVERIFY(statusBecomes("Paused"));
        // The second play command is cut off by its pause like the first, so a box comes again and
        // must be closed before stop can have any effect.
        dismissInformationBox();

        playerctl({"-p", "video", "stop"});
        QVERIFY(statusBecomes("Stopped"));
        QVERIFY(waitForBar(*window, playEnabledOnly));

        playerctl({"-p", "video", "next"});
        // With the film stopped, next goes to its very end and previous back to 0; the status read
        // afterwards shows that neither started it.
        QVERIFY(QTest::qWaitFor([&] { return property(kPlayer, "Position").toLongLong() == 30000000; }, 5000));
        playerctl({"-p", "video", "previous"});
        QVERIFY(QTest::qWaitFor([&] { return property(kPlayer, "Position").toLongLong() == 0; }, 5000));
        QCOMPARE(playerctl({"-p", "video", "status"}), QStringLiteral("Stopped"));

        quit(player);
    }

    void endOfFilmBoxAsForAClick()
    {
        e2e::Player player;
        QVERIFY(startPlayer(player));
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(e2e::chooseFile(*window, shortVideo_));
        QVERIFY(waitForBar(*window, playEnabledOnly));

        playerctl({"-p", "video", "play"});
        const auto info = e2e::waitForWindow("^Information$", 15000);
        QVERIFY2(info, "no \"Afspilning afsluttet\" box after playing to the end");
        QVERIFY(statusBecomes("Stopped"));

        // The box blocks the window: a request does nothing, as a click would.
        playerctl({"-p", "video", "play"});
        // The film lasts 2 s, so a play begun from its start would still be running after this
        // second and show as Playing.
        QTest::qWait(1000);
        QCOMPARE(playerctl({"-p", "video", "status"}), QStringLiteral("Stopped"));
        QCOMPARE(e2e::visibleWindows("^Information$").size(), 1);

        e2e::focus(*info);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));
        QVERIFY(waitForBar(*window, playEnabledOnly));
        quit(player);
    }

    void secondPlayerTakesAnInstanceName()
    {
        e2e::Player first;
        QVERIFY(startPlayer(first));
        e2e::Player second;
        // Not startPlayer(): that waits for "video", which the first player already provides, and
        // would say nothing about this one.
        QVERIFY(second.start(bus_.environment()));
        // The suffix is the process id: 4321 gives "video.instance4321".
        const QString instance = QStringLiteral("video.instance%1").arg(second.pid());
        QVERIFY(QTest::qWaitFor([&] { return playerctl({"-l"}).split('\n').contains(instance); }, 15000));
        QVERIFY(playerctl({"-l"}).split('\n').contains("video"));
        // quit() calls the name "video", which belongs to the first player, so the second is ended
        // by a signal.
        second.signal(SIGTERM);
        QVERIFY(second.waitForExit(10000));
        quit(first);
    }
};

// The test process needs an event loop and D-Bus but no windows of its own, so a QCoreApplication
// is enough.
QTEST_GUILESS_MAIN(MprisE2e)
#include "test_e2e_mpris.moc"
