// The video window of a digital-video device: shown at open without taking the focus from
// the main window, titled with the file name, sized to the display aspect within the screen,
// letterboxed when resized, full screen on double-click and back on Esc, destroyed with
// the device.
#include "EngineTestKit.h"
#include "window/VideoWindow.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using testavi::AviRecipe;

// Qt Test runs the private slots in the order they are declared, with initTestCase() first, and
// calls pictureRect() once for each row of pictureRect_data(). The three tests that open a device
// write differently named files into the shared dir_.
class EngineWindowTest : public QObject {
    Q_OBJECT

private slots:
    // A check that fails here keeps Qt Test from running the other slots, so they can rely on dir_
    // being there.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
    }

    void pictureRect_data()
    {
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("aspect");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("same size") << QSize(160, 120) << QSize(160, 120) << 1.0 << QRect(0, 0, 160, 120);
        QTest::newRow("twice as large") << QSize(320, 240) << QSize(160, 120) << 1.0 << QRect(0, 0, 320, 240);
        // The height limits the scale to 2, giving 320×240. The 80 columns left over are split
        // evenly, so the picture starts at x 40.
        QTest::newRow("bars left and right") << QSize(400, 240) << QSize(160, 120) << 1.0 << QRect(40, 0, 320, 240);
        QTest::newRow("bars above and below") << QSize(320, 400) << QSize(160, 120) << 1.0 << QRect(0, 80, 320, 240);
        QTest::newRow("wide pixels") << QSize(320, 120) << QSize(160, 120) << 2.0 << QRect(0, 0, 320, 120);
        // The 720 columns count as 720 × 64 / 45 = 1024, so the width limits the scale. The height
        // is 300 × 576 / 1024 = 168.75, rounded to 169, and the top is (300 − 169) / 2 = 65 in
        // whole pixels.
        QTest::newRow("wide pixels in a square") << QSize(300, 300) << QSize(720, 576) << 64.0 / 45.0
                                                 << QRect(0, 65, 300, 169);
        // A default QSize is invalid, and the answer expected is a null rectangle, not the whole
        // area.
        QTest::newRow("no picture") << QSize(300, 300) << QSize() << 1.0 << QRect();
    }

    void pictureRect()
    {
        QFETCH(QSize, area);
        QFETCH(QSize, picture);
        QFETCH(double, aspect);
        QFETCH(QRect, expected);
        QCOMPARE(media::VideoWindow::pictureRect(area, picture, aspect), expected);
    }

    void windowOfADevice()
    {
        QWidget main;
        main.setWindowTitle("Video");
        main.resize(200, 100);
        main.show();
        main.activateWindow();
        // The main window has to be active before the device opens, or the later check that it
        // still is would prove nothing.
        QVERIFY(QTest::qWaitForWindowActive(&main));

        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 10;
        recipe.sampleAspectNum = 2;
        recipe.sampleAspectDen = 1;
        const MCIDEVICEID id = openMade(dir_, "wide pixels.avi", recipe);
        if (id == 0)
            return;
        // QPointer turns null when the widget is destroyed, so the last check of this test can
        // look at it after the close without a dangling pointer.
        QPointer<QWidget> window = probe::videoWindow(id);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QString("wide pixels.avi"));
        QCOMPARE(window->size(), QSize(320, 120));  // 160×120 pictures with pixels twice as wide
        QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(QApplication::activeWindow(), &main);

        // Assistive tools find it among the program's windows, a window named after its file.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window.data());
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::Window);
        QCOMPARE(accessible->text(QAccessible::Name), QString("wide pixels.avi"));
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        QVERIFY(application);
        bool listed = false;
        for (int i = 0; i < application->childCount(); ++i)
            listed = listed || application->child(i) == accessible;
        QVERIFY2(listed, "the video window is not among the application's accessible windows");

        // Letterboxed: the picture still reads as frame 0, with black bars beside it.
        window->resize(640, 120);
        const QImage shot = window->grab().toImage();
        QCOMPARE(testavi::readFrameNumber(shot), 0);
        // At 640×120 the picture stays 320 wide and is centred, so the bars cover columns 0 to 159
        // and 480 to 639. Columns 5 and 634 lie well inside them.
        QCOMPARE(QColor(shot.pixel(5, 60)), QColor(Qt::black));
        QCOMPARE(QColor(shot.pixel(634, 60)), QColor(Qt::black));

        // The seek comes while the window is letterboxed, so the new picture has to be painted at
        // the resized layout too.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, 6), MCIERR_NO_ERROR);
        QCOMPARE(testavi::readFrameNumber(window->grab().toImage()), 6);

        QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(100, 60));
        // The window system may apply a change of window state later, so the check is retried
        // while events are processed.
        QTRY_VERIFY(window->isFullScreen());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!window->isFullScreen());

        // No events are processed between the return of the close and the null check, so the
        // window must already be destroyed when a waiting close returns.
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        QVERIFY(window.isNull());
    }

    // The control that opens the device (the notices' receiver) decides where the window
    // opens: beside that control's window, on the screen, covering neither.
    void windowOpensBesideItsOpener()
    {
        QWidget main;
        main.setWindowTitle("Video");
        main.setGeometry(QRect(QPoint(0, 0), QSize(331, 139)));
        // Declared after its parent, the bar is destroyed first and takes itself off the parent's
        // child list. In the other order the parent would delete an object on the stack.
        QWidget bar(&main);
        bar.setGeometry(35, 16, 253, 30);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 2;
        MciOpenParams params;
        params.element = makeFile(dir_, "beside.avi", recipe).toStdString();
        QVERIFY(!params.element.empty());
        MCIDEVICEID id = 0;
        QCOMPARE(layer().open(MCI_WAIT | MCI_OPEN_ELEMENT, params, &bar, &id), MCIERR_NO_ERROR);
        QWidget* window = probe::videoWindow(id);
        QVERIFY(window);
        QVERIFY(window->isVisible());
        // The frame geometry includes the title bar and borders, so these must not overlap the
        // main window or leave the usable screen either.
        const QRect placed = window->frameGeometry();
        QVERIFY2(!placed.intersects(main.frameGeometry()),
                 qPrintable(QStringLiteral("the video window at %1,%2 covers the main window")
                                .arg(placed.x()).arg(placed.y())));
        QVERIFY(main.screen()->availableGeometry().contains(placed));
        QCOMPARE(window->size(), QSize(160, 120));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    void largePictureFitsTheScreen()
    {
        AviRecipe recipe;
        recipe.videoCodec = "mjpeg";
        recipe.frames = 2;
        recipe.width = 1920;
        recipe.height = 1080;
        const MCIDEVICEID id = openMade(dir_, "large.avi", recipe);
        if (id == 0)
            return;
        QWidget* window = probe::videoWindow(id);
        QVERIFY(window);
        const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY(window->width() <= room.width() && window->height() <= room.height());
        // Whole-pixel sides cannot always give exactly 16:9. At a height of 576, one pixel of
        // width changes the ratio by about 0.0017, well within the 0.02 allowed.
        QVERIFY(qAbs(double(window->width()) / window->height() - 16.0 / 9.0) < 0.02);
        // Before any play, the picture shown is still at its full decoded size, whatever the size
        // of the window.
        QCOMPARE(probe::shownPicture(id).size(), QSize(1920, 1080));
        // Played pictures come converted to the size the window shows them at.
        QCOMPARE(layer().play(id, MCI_WAIT, nullptr, 0, 0), MCIERR_NO_ERROR);
        const QImage played = probe::shownPicture(id);
        QCOMPARE(played.height(), media::VideoWindow::pictureRect(window->size(), QSize(1920, 1080), 1.0).height());
        // The file has two frames, so the picture left after a play to the end is number 1.
        QCOMPARE(testavi::readFrameNumber(played), 1);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

private:
    QTemporaryDir dir_;
};

QTEST_MAIN(EngineWindowTest)
#include "test_engine_window.moc"
