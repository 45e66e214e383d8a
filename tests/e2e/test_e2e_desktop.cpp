// The player in a desktop session: the screen stays on while a film plays, and only then. On
// the X server (its own screen saver, here with a 3-second time-out) and on a private session
// bus whose desktop services are stand-ins that record every request to keep the screen on and
// how it ended. Without a bus the player plays on and says nothing.
#include "AviMaker.h"
#include "E2eBar.h"
#include "E2eDesktop.h"
#include "IdleInhibitStandIn.h"
#include "OwnDesktop.h"
#include "PrivateSessionBus.h"
#include "XScreenSaverState.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <vector>

Q_DECLARE_METATYPE(std::vector<e2e::InhibitService>)
Q_DECLARE_METATYPE(e2e::Refusal)

using e2e::BarLook;
using e2e::playEnabled;
using e2e::playingLook;
using e2e::waitForBar;

namespace {

// Waits for the player to end while the test's own bus services go on answering it. The event
// loop may see the end first, and then waitForExit() says false.
bool waitForExitServing(e2e::Player& player, int timeoutMs = 10000)
{
    return QTest::qWaitFor(
        [&] {
            if (player.running())
                player.waitForExit(20);
            return !player.running();
        },
        timeoutMs);
}

QString describe(const e2e::IdleInhibitStandIns& services)
{
    QStringList parts;
    for (const auto& r : services.records()) {
        const char* end = r.end == e2e::InhibitRecord::End::Held         ? "held"
                          : r.end == e2e::InhibitRecord::End::Withdrawn  ? "withdrawn"
                          : r.end == e2e::InhibitRecord::End::CallerLeft ? "caller left"
                                                                         : "dropped";
        parts << QStringLiteral("%1 (%2)").arg(QLatin1String(e2e::inhibitServiceName(r.service)), QLatin1String(end));
    }
    return parts.isEmpty() ? QStringLiteral("no requests") : parts.join(QStringLiteral(", "));
}

}  // namespace

class DesktopE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString shortVideo_;  // 7 s: longer than the saver's time-out, short enough to wait out
    QString longVideo_;   // 30 s: still playing whatever a test does meanwhile

private slots:
    void initTestCase()
    {
        if (!e2e::haveDesktop())
            QSKIP("no X server to drive");
        QVERIFY(dir_.isValid());
        testavi::AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.width = 160;
        recipe.height = 120;
        recipe.frames = 175;  // 7 s at 25 fps
        QString error;
        shortVideo_ = dir_.filePath("Kort film.avi");
        QVERIFY2(testavi::makeAvi(shortVideo_, recipe, &error), qPrintable(error));
        recipe.frames = 750;
        longVideo_ = dir_.filePath("Lang film.avi");
        QVERIFY2(testavi::makeAvi(longVideo_, recipe, &error), qPrintable(error));
    }

    // The X server's own saver, set to start after 3 s without input, does not start while the
    // film plays (5 s without input), and starts once it has ended. There is no session bus, and
    // the player says nothing about it.
    void xScreenSaverHeldOffOnlyWhilePlaying()
    {
        e2e::OwnDesktop desktop;
        QVERIFY2(desktop.start(), qPrintable(desktop.error()));
        QCOMPARE(QProcess::execute("xset", {"s", "3", "0"}), 0);
        QCOMPARE(e2e::screenSaverState(), e2e::SaverState::Off);

        e2e::Player player;
        player.captureOutput();
        QVERIFY(player.start(e2e::environmentWithoutBus()));
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(e2e::chooseFile(*window, shortVideo_));
        BarLook bar;
        QVERIFY(waitForBar(*window, playEnabled, &bar));
        e2e::clickGlyph(*window, bar.play);
        QVERIFY(waitForBar(*window, playingLook));

        // No input from here on: the saver would have started after 3 s.
        QTest::qWait(5000);
        const e2e::SaverState playing = e2e::screenSaverState();
        QVERIFY2(playing == e2e::SaverState::Off,
                 qPrintable("the X screen saver is " + e2e::saverStateName(playing) + " while the film plays"));

        const auto info = e2e::waitForWindow("^Information$", 15000);
        QVERIFY2(info, "no \"Afspilning afsluttet\" box after playing to the end");
        QVERIFY(QTest::qWaitFor([] { return e2e::screenSaverState() == e2e::SaverState::On; }, 8000));

        e2e::focus(*info);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));
        e2e::focus(*window);
        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
        const QByteArray said = player.capturedOutput();
        QVERIFY2(said.isEmpty(), said.constData());
    }

    // The session bus's services, in order: the portal, org.freedesktop.ScreenSaver, GNOME's
    // session manager. The first that takes the request gets it while the film plays; a pause
    // withdraws it, playing again asks anew, and a SIGTERM while playing withdraws it before the
    // program ends.
    void busRequestFollowsPlaying_data()
    {
        QTest::addColumn<std::vector<e2e::InhibitService>>("offered");
        QTest::addColumn<int>("refusing");  // an InhibitService, or -1 for none
        QTest::addColumn<e2e::Refusal>("refusal");
        QTest::addColumn<int>("expected");  // an InhibitService, or -1 for none
        using S = e2e::InhibitService;
        using R = e2e::Refusal;
        QTest::newRow("portal first") << std::vector<S>{S::SessionManager, S::ScreenSaver, S::Portal} << -1 << R::None
                                      << int(S::Portal);
        QTest::newRow("ScreenSaver when the portal's back end fails")
            << std::vector<S>{S::Portal, S::ScreenSaver} << int(S::Portal) << R::AfterAccepting << int(S::ScreenSaver);
        QTest::newRow("ScreenSaver without a portal")
            << std::vector<S>{S::SessionManager, S::ScreenSaver} << -1 << R::None << int(S::ScreenSaver);
        QTest::newRow("GNOME when ScreenSaver refuses") << std::vector<S>{S::SessionManager, S::ScreenSaver}
                                                        << int(S::ScreenSaver) << R::AtOnce << int(S::SessionManager);
        QTest::newRow("nothing offered") << std::vector<S>{} << -1 << R::None << -1;
    }
    void busRequestFollowsPlaying()
    {
        QFETCH(std::vector<e2e::InhibitService>, offered);
        QFETCH(int, refusing);
        QFETCH(e2e::Refusal, refusal);
        QFETCH(int, expected);

        e2e::PrivateSessionBus bus;
        QVERIFY2(bus.start(), qPrintable(bus.error()));
        e2e::IdleInhibitStandIns services(bus.connection());
        for (auto s : offered)
            QVERIFY(services.offer(s, int(s) == refusing ? refusal : e2e::Refusal::None));

        // What the player says of its requests tells when it holds one: the services see a
        // request before the player has the answer.
        e2e::Player player;
        player.captureOutput();
        QProcessEnvironment environment = bus.environment();
        environment.insert("QT_LOGGING_RULES", "video.desktop.debug=true");
        QVERIFY(player.start(environment));
        QByteArray said;
        const QByteArray taker = expected == int(e2e::InhibitService::Portal)        ? "the desktop portal"
                                 : expected == int(e2e::InhibitService::ScreenSaver) ? "org.freedesktop.ScreenSaver"
                                                                                     : "org.gnome.SessionManager";
        const auto playerHolds = [&](int times) {
            return QTest::qWaitFor(
                [&] {
                    said += player.capturedOutput();
                    return said.count(taker + " took the request") == times;
                },
                5000);
        };
        const auto window = player.mainWindow();
        QVERIFY(window);
        QVERIFY(e2e::chooseFile(*window, longVideo_));
        BarLook bar;
        QVERIFY(waitForBar(*window, playEnabled, &bar));
        QCOMPARE(services.records().size(), std::size_t(0));

        e2e::clickGlyph(*window, bar.play);
        QVERIFY(waitForBar(*window, playingLook, &bar));
        if (expected < 0) {
            QTest::qWait(1000);
            QCOMPARE(services.records().size(), std::size_t(0));
            player.signal(SIGTERM);
            QVERIFY(waitForExitServing(player));
            QCOMPARE(player.exitCode(), 0);
            return;
        }
        const auto service = e2e::InhibitService(expected);
        QVERIFY2(QTest::qWaitFor([&] { return services.held() == 1; }, 5000), qPrintable(describe(services)));
        QVERIFY2(playerHolds(1), said.constData());
        QCOMPARE(services.requests(service), 1);
        const e2e::InhibitRecord first = services.records().back();
        QCOMPARE(int(first.service), expected);
        QCOMPARE(first.reason, QStringLiteral("Afspiller video"));
        if (service != e2e::InhibitService::ScreenSaver)
            QCOMPARE(first.flags, 8u);
        if (service == e2e::InhibitService::Portal)
            QVERIFY2(first.window.startsWith(QStringLiteral("x11:")), qPrintable(first.window));
        QCOMPARE(services.refusals(), refusing < 0 ? 0 : 1);

        e2e::clickGlyph(*window, bar.pause);
        QVERIFY2(QTest::qWaitFor([&] { return services.held() == 0; }, 5000), qPrintable(describe(services)));
        QCOMPARE(services.withdrawn(), 1);
        // The pause cut the play command off; its notice brought the box.
        const auto info = e2e::waitForWindow("^Information$", 10000);
        QVERIFY(info);
        e2e::focus(*info);
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));

        QVERIFY(waitForBar(*window, playEnabled, &bar));
        e2e::clickGlyph(*window, bar.play);
        QVERIFY2(QTest::qWaitFor([&] { return services.held() == 1; }, 5000), qPrintable(describe(services)));
        QVERIFY2(playerHolds(2), said.constData());
        QCOMPARE(services.requests(service), 2);

        player.signal(SIGTERM);
        QVERIFY2(waitForExitServing(player), (said + player.capturedOutput()).constData());
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
        QVERIFY2(QTest::qWaitFor([&] { return services.held() == 0; }, 5000), qPrintable(describe(services)));
        // Withdrawn by the program itself on its way out, not merely dropped with its connection.
        QVERIFY2(services.withdrawn() == 2, qPrintable(describe(services)));
    }
};

QTEST_GUILESS_MAIN(DesktopE2e)
#include "test_e2e_desktop.moc"
