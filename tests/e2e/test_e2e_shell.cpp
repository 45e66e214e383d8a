// The real program in a real X server with a window manager, driven by real key presses.
#include "E2eDesktop.h"
#include "TestEnv.h"

#include <QProcessEnvironment>
#include <QtTest>

#include <csignal>
#include <utility>

class ShellE2e : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (!e2e::haveDesktop())
            QSKIP("no X server to drive");
    }

    void startsCentredAndClosesWithExitCodeZero()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY2(window, "the \"Video\" window never appeared");

        const QRect screen(0, 0, 1024, 768);
        QTRY_VERIFY_WITH_TIMEOUT(e2e::frameRect(*window).size() == QSize(331, 139), 5000);
        const QRect frame = e2e::frameRect(*window);
        QCOMPARE(frame.topLeft(), QPoint((screen.width() - 331) / 2, (screen.height() - 139) / 2));

        e2e::focus(*window);
        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
    }

    void infoMenuShowsBoxAndEscapeClosesIt()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::focus(*window);

        // The message box carries the program's title, taken from its file name "video".
        e2e::key("alt+i");
        e2e::key("p");
        const auto box = e2e::waitForWindow("^video$", 5000);
        QVERIFY2(box, "Alt+I, P showed no box");
        const QRect boxFrame = e2e::frameRect(*box);
        // Centred on the screen (within a pixel of rounding).
        QVERIFY(qAbs(boxFrame.center().x() - 512) <= 2);
        QVERIFY(qAbs(boxFrame.center().y() - 384) <= 2);

        e2e::key("Escape");
        QVERIFY(e2e::waitForNoWindow("^video$", 5000));

        // The window takes input again: the same item shows its box a second time.
        e2e::key("alt+i");
        e2e::key("p");
        QVERIFY(e2e::waitForWindow("^video$", 5000));
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^video$", 5000));

        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
    }

    // A window manager draws a minimise button on the box too. Minimised, the box would leave
    // a program that answers nothing (it blocks every other window): it comes straight back.
    void minimisedBoxComesBackAndTheWindowAnswersAgain()
    {
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::focus(*window);
        e2e::key("alt+i");
        e2e::key("v");
        const auto box = e2e::waitForWindow("^video$", 5000);
        QVERIFY2(box, "Alt+I, V showed no box");

        // Returns once the window manager has taken the box off the screen.
        e2e::run("xdotool", {"windowminimize", "--sync", *box});
        QTRY_VERIFY2_WITH_TIMEOUT(e2e::visibleWindows("^video$").contains(*box)
                                      && e2e::windowState(*box) == QLatin1String("Normal"),
                                  "the minimised box did not come back", 5000);

        // In front and active again: Enter closes it, and the window takes input as before.
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^video$", 5000));
        e2e::focus(*window);
        e2e::key("alt+i");
        e2e::key("p");
        QVERIFY(e2e::waitForWindow("^video$", 5000));
        e2e::key("Return");
        QVERIFY(e2e::waitForNoWindow("^video$", 5000));

        e2e::focus(*window);
        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
    }

    // Logoff, shutdown and `kill` end the program the way closing its window does, also from
    // inside the loop of a box or of the open-file dialog.
    void terminationSignalEndsLikeClosing_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("open");
        for (const auto& [name, number] : {std::pair{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}}) {
            for (const char* open : {"nothing", "a message box", "the open-file dialog"})
                QTest::addRow("%s, %s open", name, open) << number << QString::fromLatin1(open);
        }
    }
    void terminationSignalEndsLikeClosing()
    {
        QFETCH(int, number);
        QFETCH(QString, open);
        e2e::Player player;
        QVERIFY(player.start());
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::focus(*window);
        if (open == QLatin1String("a message box")) {
            e2e::key("alt+i");
            e2e::key("v");
            QVERIFY2(e2e::waitForWindow("^video$", 5000), "Alt+I, V showed no box");
        } else if (open == QLatin1String("the open-file dialog")) {
            e2e::key("s");
            QVERIFY2(e2e::waitForWindow("^Åbn$", 10000), "S showed no open-file dialog");
        }

        player.signal(number);
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
    }

    // Bare containers and CI runners set no locale at all. The titles are Danish whatever it
    // is, also in the old-style title property that X tools and taskbars read.
    void danishTitlesWhateverTheLocale_data()
    {
        QTest::addColumn<QStringList>("variables");
        QTest::newRow("no locale variables") << QStringList();
        QTest::newRow("LANG=C") << QStringList{"LANG=C"};
        QTest::newRow("LC_ALL=C over a UTF-8 LANG") << QStringList{"LANG=C.UTF-8", "LC_ALL=C"};
        QTest::newRow("LANG=C.UTF-8") << QStringList{"LANG=C.UTF-8"};
    }
    void danishTitlesWhateverTheLocale()
    {
        QFETCH(QStringList, variables);
        auto env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"})
            env.remove(QString::fromLatin1(name));
        for (const QString& v : variables)
            env.insert(v.section('=', 0, 0), v.section('=', 1));

        e2e::Player player;
        QVERIFY(player.start(env));
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::focus(*window);
        e2e::key("s");
        const auto dialog = e2e::waitForWindow("^Åbn$", 10000);
        QVERIFY2(dialog, "no window titled \"Åbn\" after S");
        const e2e::WindowName name = e2e::oldStyleWindowName(*dialog);
        QVERIFY2(name.text == QStringLiteral("Åbn"),
                 qPrintable(QStringLiteral("WM_NAME(%1) reads \"%2\"").arg(name.type, name.text)));

        e2e::key("Escape");
        QVERIFY(e2e::waitForNoWindow("^Åbn$", 5000));
        e2e::focus(*window);
        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
    }

    // Without a runtime folder (su, ssh, containers) the program still writes nothing to the
    // terminal: not at start, not while the open-file dialog is open, not at the end.
    void quietWithoutRuntimeFolder()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        e2e::Player player;
        player.captureOutput();
        QVERIFY(player.start(env));
        const auto window = player.mainWindow();
        QVERIFY(window);
        e2e::focus(*window);
        e2e::key("s");
        QVERIFY2(e2e::waitForWindow("^Åbn$", 10000), "no window titled \"Åbn\" after S");
        e2e::key("Escape");
        QVERIFY(e2e::waitForNoWindow("^Åbn$", 5000));
        e2e::focus(*window);
        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
        QCOMPARE(QString::fromLocal8Bit(player.capturedOutput()), QString());
    }

    void withoutDisplaySaysSoAndExitsWithOne()
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        p.setProcessEnvironment(env);
        p.start(testenv::playerBinary(), {});
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 1);
        QVERIFY2(!p.readAllStandardError().trimmed().isEmpty(), "nothing said on standard error");
    }
};

QTEST_GUILESS_MAIN(ShellE2e)
#include "test_e2e_shell.moc"
