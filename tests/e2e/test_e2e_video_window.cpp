// Where the video window opens on a real desktop: wherever the user has put the main window,
// the video window opens on the screen (the window manager's work area), clear of the main
// window and so of its transport bar, while the main window keeps the focus.
#include "AviMaker.h"
#include "E2eDesktop.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The work area the window manager announces (_NET_WORKAREA), else the root window's size.
QRect workArea()
{
    const QString area = e2e::run("xprop", {"-root", "_NET_WORKAREA"}, 5000);
    const auto m = QRegularExpression("=\\s*(\\d+),\\s*(\\d+),\\s*(\\d+),\\s*(\\d+)").match(area);
    if (m.hasMatch())
        return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
    return e2e::clientRect(QStringLiteral("root"));
}

QString describe(const QRect& r)
{
    return QStringLiteral("%1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The main window's top-left corner for each place the user may have put it.
enum class Corner { AsStarted, TopLeft, TopRight, BottomLeft, BottomRight };

}  // namespace

class VideoWindowE2e : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Moves the main window so its frame sits in a corner of the work area, and waits for it.
    static bool moveTo(const QString& window, Corner corner, const QRect& area)
    {
        if (corner == Corner::AsStarted)
            return true;
        const QRect frame = e2e::frameRect(window);
        const QRect client = e2e::clientRect(window);
        const bool left = corner == Corner::TopLeft || corner == Corner::BottomLeft;
        const bool top = corner == Corner::TopLeft || corner == Corner::TopRight;
        QRect wanted = frame;
        wanted.moveLeft(left ? area.left() : area.right() - frame.width() + 1);
        wanted.moveTop(top ? area.top() : area.bottom() - frame.height() + 1);
        // xdotool places the client; the frame lies around it.
        const QPoint target = wanted.topLeft() + (client.topLeft() - frame.topLeft());
        e2e::run("xdotool", {"windowmove", window, QString::number(target.x()), QString::number(target.y())});
        QDeadlineTimer deadline(5000);
        while (e2e::frameRect(window) != wanted) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(50);
        }
        return true;
    }

    // S → the dialog → the path typed → Enter.
    static bool chooseFile(const QString& window, const QString& path)
    {
        e2e::focus(window);
        e2e::key("s");
        const auto dialog = e2e::waitForWindow("^Åbn$", 10000);
        if (!dialog)
            return false;
        e2e::focus(*dialog);
        e2e::key("ctrl+a");
        e2e::typeText(path);
        e2e::key("Return");
        return e2e::waitForNoWindow("^Åbn$", 10000);
    }

private slots:
    void initTestCase()
    {
        if (!e2e::haveDesktop())
            QSKIP("no X server to drive");
        QVERIFY(dir_.isValid());
    }

    void opensBesideTheMainWindow_data()
    {
        QTest::addColumn<int>("corner");
        QTest::addColumn<QSize>("picture");
        QTest::newRow("centred main window, small video") << int(Corner::AsStarted) << QSize(320, 240);
        QTest::newRow("centred main window, video as large as the screen") << int(Corner::AsStarted) << QSize(1024, 768);
        QTest::newRow("top left") << int(Corner::TopLeft) << QSize(640, 480);
        QTest::newRow("top right") << int(Corner::TopRight) << QSize(640, 480);
        QTest::newRow("bottom left") << int(Corner::BottomLeft) << QSize(640, 480);
        QTest::newRow("bottom right, video larger than the screen") << int(Corner::BottomRight) << QSize(1600, 1200);
    }

    void opensBesideTheMainWindow()
    {
        QFETCH(int, corner);
        QFETCH(QSize, picture);

        const QString name = QStringLiteral("placed %1x%2").arg(picture.width()).arg(picture.height());
        const QString path = dir_.filePath(name + ".avi");
        if (!QFileInfo::exists(path)) {
            testavi::AviRecipe recipe;
            recipe.videoCodec = "mjpeg";
            recipe.frames = 2;
            recipe.width = picture.width();
            recipe.height = picture.height();
            QString error;
            QVERIFY2(testavi::makeAvi(path, recipe, &error), qPrintable(error));
        }

        e2e::Player player;
        QVERIFY(player.start());
        const auto main = player.mainWindow();
        QVERIFY2(main, "the \"Video\" window never appeared");
        const QRect area = workArea();
        QVERIFY(!area.isEmpty());
        QVERIFY2(moveTo(*main, Corner(corner), area), "the main window did not move to its corner");

        QVERIFY2(chooseFile(*main, path), "the file could not be chosen");
        const auto video = e2e::waitForWindow(QStringLiteral("^%1\\.avi$").arg(name), 10000);
        QVERIFY2(video, "no video window for the opened file");

        // The window manager may still be settling the new window: read it once it holds still.
        QRect placed;
        QDeadlineTimer settle(5000);
        for (QRect seen = e2e::frameRect(*video); !settle.hasExpired(); seen = e2e::frameRect(*video)) {
            if (seen == placed && !seen.isEmpty())
                break;
            placed = seen;
            QTest::qWait(100);
        }
        const QRect mainFrame = e2e::frameRect(*main);
        const QString where = QStringLiteral("video window %1, main window %2, work area %3")
                                  .arg(describe(placed), describe(mainFrame), describe(area));
        QVERIFY2(area.contains(placed), qPrintable("off the work area: " + where));
        QVERIFY2(!placed.intersects(mainFrame), qPrintable("over the main window and its bar: " + where));
        // Shrunk, if at all, at the picture's proportions.
        const QRect client = e2e::clientRect(*video);
        const double aspect = double(picture.width()) / picture.height();
        QVERIFY2(qAbs(client.width() - client.height() * aspect) <= aspect + 1, qPrintable(where));
        QVERIFY(client.width() <= picture.width());

        const QString active = e2e::run("xdotool", {"getactivewindow"}).trimmed();
        QCOMPARE(active, *main);

        e2e::key("alt+F4");
        QVERIFY(player.waitForExit(10000));
        QCOMPARE(player.exitCode(), 0);
    }
};

QTEST_MAIN(VideoWindowE2e)
#include "test_e2e_video_window.moc"
