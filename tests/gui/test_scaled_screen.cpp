// On a screen with two device pixels per logical one (QT_SCALE_FACTOR=2): the bar's glyphs
// and the information box's icon are painted at the screen's pixels, not blown up from
// 16- or 32-pixel pictures. Real widgets, offscreen.
#include "FakeMci.h"

#include "MPGlyphs.h"
#include "MessageBox.h"
#include "TMediaPlayer.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

namespace {

// Has to agree with the QT_SCALE_FACTOR that main() sets; initTestCase() compares the two before
// the other tests run.
constexpr qreal kRatio = 2.0;

}  // namespace

class TestScaledScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(qApp->devicePixelRatio(), kRatio); }

    void barGlyphsUseTheScreensPixels()
    {
        // Declared ahead of the window because locals are destroyed in reverse: the window and its
        // child player go first, while the fake still exists.
        FakeMci fake;
        FakeMci::Installed installed(fake);
        QWidget window;
        auto* player = new TMediaPlayer(&window);
        player->setGeometry(35, 16, 253, 30);
        window.resize(330, 90);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        player->setFileName(QStringLiteral("/data/clip.avi"));
        player->Open();

        const QImage shot = player->grab().toImage();
        QCOMPARE(shot.devicePixelRatio(), kRatio);
        const QRect box = player->buttonRect(btPlay);
        const QSize logical = glyphSize(GlyphLook::Colored, btPlay);
        // In logical pixels, centring the glyph on the button with integer halves; a height of 30
        // puts the middle at 15.
        const QPoint origin(box.left() + player->buttonWidth() / 2 - logical.width() / 2,
                            player->height() / 2 - logical.height() / 2);
        const QImage glyph = drawGlyph(GlyphLook::Colored, btPlay, kRatio);
        // Glyph pixels of this key colour let the bar show through, so they are skipped. Alpha is
        // forced opaque on both sides, leaving only colour to compare.
        const QRgb olive = kGlyphTransparent.rgb() | 0xFF000000u;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                const QRgb want = glyph.pixel(x, y) | 0xFF000000u;
                if (want == olive)
                    continue;
                // Only the origin is scaled, since x and y already count device pixels: origin
                // (10, 7) and glyph pixel (3, 1) meet at (23, 15).
                QVERIFY2((shot.pixel(origin * kRatio + QPoint(x, y)) | 0xFF000000u) == want,
                         qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    void boxIconUsesTheScreensPixels()
    {
        QPixmap icon;
        // The box is modal, so the timer must be running before showInformation() to inspect and
        // close it from within its event loop.
        auto* poll = new QTimer(this);
        poll->setInterval(10);
        connect(poll, &QTimer::timeout, this, [poll, &icon] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || !box->isVisible())
                return;
            poll->stop();
            // Without the label the icon stays null, which the check after the box closes reports.
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("MessageIcon")))
                icon = label->pixmap();
            if (auto* ok = box->findChild<QPushButton*>(QStringLiteral("OkButton")))
                ok->click();
        });
        poll->start();
        showInformation(QStringLiteral("Afspilning afsluttet"));
        delete poll;

        QVERIFY(!icon.isNull());
        QCOMPARE(icon.devicePixelRatio(), kRatio);
        QCOMPARE(icon.deviceIndependentSize(), QSizeF(32, 32));
        // 32 logical pixels times 2 gives 64 real ones.
        QCOMPARE(icon.size(), QSize(64, 64));
    }
};

int main(int argc, char** argv)
{
    // Before the application exists, as a desktop session sets it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestScaledScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_scaled_screen.moc"
