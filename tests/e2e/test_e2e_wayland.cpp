// The player on a Wayland desktop: a headless Weston with Xwayland. The player runs there as
// an X program (Qt's Wayland platform is installed on the test machine, so this proves the
// choice is the program's): its window and the open dialog appear on Xwayland, a file opens,
// plays to its end and the notice box comes.
#include "AviMaker.h"
#include "E2eDesktop.h"
#include "WestonDesktop.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The bar's play glyph is green while Play is enabled, the pause glyph yellow while Pause is.
bool barShows(const QString& window, bool (*colour)(QRgb), int timeoutMs = 10000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (e2e::findColour(e2e::capture(window), colour).count > 20)
            return true;
        QTest::qWait(100);
    } while (!deadline.hasExpired());
    return false;
}

}  // namespace

class WaylandE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString video_;

private slots:
    void initTestCase()
    {
        for (const char* tool : {"weston", "Xwayland", "xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        }
        QVERIFY(dir_.isValid());
        video_ = dir_.filePath("Wayland film.avi");
        testavi::AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 50;  // 2 s at 25 fps
        recipe.audioCodec = "pcm_s16le";
        recipe.toneHz = 440;
        QString error;
        QVERIFY2(testavi::makeAvi(video_, recipe, &error), qPrintable(error));
    }

    void opensAndPlaysToTheNoticeThroughXwayland()
    {
        e2e::WestonDesktop desktop;
        QVERIFY2(desktop.start(), qPrintable(desktop.error()));
        // Started in the film's folder, where the dialog opens: the file's name alone is typed.
        // Events sent to a window reach a popup only in part, and a typed "/" pops up the
        // dialog's completer.
        const QString previousFolder = QDir::currentPath();
        QDir::setCurrent(dir_.path());
        e2e::Player player;
        const bool started = player.start();
        QDir::setCurrent(previousFolder);
        QVERIFY(started);
        const auto window = player.mainWindow();
        QVERIFY2(window, "no main window on Xwayland: the player did not run as an X program");

        // Start's access key opens the dialog; the path typed into it opens the file.
        e2e::sendKeys(*window, "s");
        const auto dialog = e2e::waitForWindow("^Åbn$", 10000);
        QVERIFY2(dialog, "S showed no open-file dialog");
        e2e::sendKeys(*dialog, "ctrl+a");
        e2e::sendText(*dialog, QFileInfo(video_).fileName());
        e2e::sendKeys(*dialog, "Return");
        QVERIFY(e2e::waitForNoWindow("^Åbn$", 10000));
        QVERIFY2(e2e::waitForWindow("Wayland film", 10000), "no video window for the opened file");
        QVERIFY2(barShows(*window, e2e::isGreen), "Play was not enabled after the file opened");

        // Back-tab takes the focus from Start to the bar, the arrows to its first button, Play;
        // the space bar presses it.
        e2e::sendKeys(*window, "shift+Tab");
        e2e::sendKeys(*window, "Left Left Left Left Left Left Left Left space");
        QVERIFY2(barShows(*window, e2e::isYellow), "the bar did not show the video playing");
        const auto info = e2e::waitForWindow("^Information$", 15000);
        QVERIFY2(info, "no \"Afspilning afsluttet\" box after playing to the end");
        e2e::sendKeys(*info, "Return");
        QVERIFY(e2e::waitForNoWindow("^Information$", 5000));

        player.signal(SIGTERM);
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitStatus(), QProcess::NormalExit);
        QCOMPARE(player.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(WaylandE2e)
#include "test_e2e_wayland.moc"
