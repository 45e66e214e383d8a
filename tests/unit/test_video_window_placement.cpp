// Where the video window opens, as a table of screens and main windows: beside the main
// window where the screen has room, inside the work area, never over the transport bar, at
// the picture's proportions and never larger than the picture.
#include "window/VideoWindowPlacement.h"

#include <QtTest>

using media::PlacementScene;
using media::placeVideoWindow;

Q_DECLARE_METATYPE(PlacementScene)

namespace {

// A window manager's frame: a title bar and thin borders.
const QMargins kFrame(4, 24, 4, 4);

// The main window with its frame, `outer` large, and its transport bar where the window's
// layout puts it (below the menu bar, 35 pixels in).
PlacementScene sceneWithMain(QRect available, QRect outer)
{
    PlacementScene scene;
    scene.available = available;
    scene.ownerFrame = outer;
    scene.frame = kFrame;
    const QPoint client = outer.topLeft() + QPoint(kFrame.left(), kFrame.top());
    scene.keepClear = QRect(client + QPoint(35, 16 + 20), QSize(253, 30));
    return scene;
}

QRect mainAt(QRect available, Qt::Alignment where)
{
    QRect outer(0, 0, 331, 139);
    switch (int(where & Qt::AlignHorizontal_Mask)) {
    case Qt::AlignLeft: outer.moveLeft(available.left()); break;
    case Qt::AlignRight: outer.moveRight(available.right()); break;
    default: outer.moveLeft(available.left() + (available.width() - outer.width()) / 2); break;
    }
    switch (int(where & Qt::AlignVertical_Mask)) {
    case Qt::AlignTop: outer.moveTop(available.top()); break;
    case Qt::AlignBottom: outer.moveBottom(available.bottom()); break;
    default: outer.moveTop(available.top() + (available.height() - outer.height()) / 2); break;
    }
    return outer;
}

// A full-HD screen with a panel of 40 pixels at the bottom.
const QRect kDesktop(0, 0, 1920, 1040);
// A screen of the test runs, with no panel.
const QRect kTestScreen(0, 0, 1024, 768);
// A small screen with a panel at the top.
const QRect kSmall(0, 28, 640, 452);
// The right one of two screens side by side.
const QRect kSecond(1920, 0, 1280, 1024);

}  // namespace

class VideoWindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<PlacementScene>("scene");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("besideMain");  // clear of the whole main window

        const QSize vga(640, 480);
        // Full size beside the centred main window, to its right, centred on it.
        QTest::newRow("main centred") << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignCenter)) << vga
                                      << QRect(1137, 289, 640, 480) << true;
        QTest::newRow("main top left") << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignLeft | Qt::AlignTop))
                                       << vga << QRect(343, 24, 640, 480) << true;
        // No room to the right: below, where the screen goes on.
        QTest::newRow("main top right") << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignRight | Qt::AlignTop))
                                        << vga << QRect(1276, 171, 640, 480) << true;
        // At the bottom the window goes to the right, up from the panel.
        QTest::newRow("main bottom left")
            << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignLeft | Qt::AlignBottom)) << vga
            << QRect(343, 556, 640, 480) << true;
        QTest::newRow("main bottom right")
            << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignRight | Qt::AlignBottom)) << vga
            << QRect(937, 556, 640, 480) << true;
        // Larger than the screen: shrunk to the largest free side, at its proportions.
        QTest::newRow("video larger than the screen")
            << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignCenter)) << QSize(3840, 2160)
            << QRect(1137, 310, 779, 438) << true;
        QTest::newRow("full-HD video, main top left")
            << sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignLeft | Qt::AlignTop)) << QSize(1920, 1080)
            << QRect(343, 24, 1573, 884) << true;
        QTest::newRow("test screen, main centred")
            << sceneWithMain(kTestScreen, mainAt(kTestScreen, Qt::AlignCenter)) << QSize(1024, 768)
            << QRect(325, 485, 372, 279) << true;
        QTest::newRow("second screen")
            << sceneWithMain(kSecond, mainAt(kSecond, Qt::AlignCenter)) << vga
            << QRect(2288, 613, 542, 407) << true;
        // No side of the main window leaves a usable picture: the window may cover part of
        // the main window, but not its transport bar.
        QTest::newRow("small screen") << sceneWithMain(kSmall, mainAt(kSmall, Qt::AlignCenter)) << vga
                                      << QRect(199, 52, 240, 180) << false;
        // A tiny picture fits at its own size beside the main window even on a small screen.
        QTest::newRow("small screen, tiny picture")
            << sceneWithMain(kSmall, mainAt(kSmall, Qt::AlignCenter)) << QSize(96, 72)
            << QRect(497, 227, 96, 72) << true;

        PlacementScene alone;
        alone.available = kDesktop;
        alone.frame = kFrame;
        QTest::newRow("no main window") << alone << vga << QRect(640, 290, 640, 480) << false;
        // A maximised main window leaves no side free: beside the transport bar, then.
        QTest::newRow("main maximised") << sceneWithMain(kTestScreen, kTestScreen) << vga
                                        << QRect(304, 24, 640, 480) << false;
    }

    void placement()
    {
        QFETCH(PlacementScene, scene);
        QFETCH(QSize, picture);
        QFETCH(QRect, expected);
        QFETCH(bool, besideMain);

        const QRect client = placeVideoWindow(picture, scene);
        QCOMPARE(client, expected);

        QVERIFY(client.width() <= picture.width() && client.height() <= picture.height());
        const double aspect = double(picture.width()) / picture.height();
        QVERIFY2(qAbs(client.width() - client.height() * aspect) <= aspect + 1, "the picture's proportions are lost");
        const QRect frame = client.marginsAdded(scene.frame);
        QVERIFY2(scene.available.contains(frame), "the window runs off the work area");
        QVERIFY2(!frame.intersects(scene.keepClear), "the window covers the transport bar");
        if (besideMain)
            QVERIFY2(!frame.intersects(scene.ownerFrame), "the window covers the main window");
    }

    void emptyPictureGetsNoPlace()
    {
        const PlacementScene scene = sceneWithMain(kDesktop, mainAt(kDesktop, Qt::AlignCenter));
        QCOMPARE(placeVideoWindow(QSize(), scene), QRect());
    }
};

QTEST_APPLESS_MAIN(VideoWindowPlacementTest)
#include "test_video_window_placement.moc"
