// The message boxes' icons at 1, 1.5 and 2 device pixels per logical one: made at the device
// pixels they land on, the same picture at every ratio, and what they show.
#include "MessageIcons.h"

#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(MessageIcon)

class TestMessageIcons : public QObject {
    Q_OBJECT

private slots:
    void iconAtRatio_data()
    {
        QTest::addColumn<MessageIcon>("icon");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QColor>("disc");
        QTest::addColumn<QPointF>("white");  // on the "i" or the cross
        for (qreal ratio : {1.0, 1.5, 2.0}) {
            QTest::addRow("information at %g", ratio) << MessageIcon::Information << ratio << QColor(32, 96, 200)
                                                     << QPointF(16, 18);
            QTest::addRow("stop at %g", ratio) << MessageIcon::Stop << ratio << QColor(204, 32, 32) << QPointF(16, 16);
        }
    }

    void iconAtRatio()
    {
        QFETCH(MessageIcon, icon);
        QFETCH(qreal, ratio);
        QFETCH(QColor, disc);
        QFETCH(QPointF, white);

        const QPixmap pm = messageIconPixmap(icon, kMessageIconSize, ratio);
        QCOMPARE(pm.devicePixelRatio(), ratio);
        const int device = int(std::ceil(kMessageIconSize * ratio));
        QCOMPARE(pm.size(), QSize(device, device));
        QCOMPARE(pm.deviceIndependentSize(), QSizeF(device / ratio, device / ratio));

        const QImage img = pm.toImage();
        const auto at = [&](qreal x, qreal y) { return img.pixelColor(int(x * ratio), int(y * ratio)); };
        // A disc: the corners are clear, the body has the disc's colour, the middle is white.
        QCOMPARE(at(0, 0).alpha(), 0);
        QCOMPARE(at(31, 31).alpha(), 0);
        QCOMPARE(at(8, 16).rgb(), disc.rgb());
        QCOMPARE(at(white.x(), white.y()).rgb(), QColor(Qt::white).rgb());

        // The edge of the disc is as sharp at every ratio: its blending spans about one device
        // pixel, not `ratio` of them as a picture blown up would.
        int blended = 0;
        for (int x = 0; x < img.width() / 4; ++x) {
            const int alpha = img.pixelColor(x, img.height() / 2).alpha();
            blended += alpha > 0 && alpha < 255 ? 1 : 0;
        }
        QVERIFY2(blended <= 2, qPrintable(QStringLiteral("%1 blended pixels at the edge").arg(blended)));
    }

    void noIcon() { QVERIFY(messageIconPixmap(MessageIcon::None, kMessageIconSize, 2.0).isNull()); }
};

QTEST_MAIN(TestMessageIcons)
#include "test_message_icons.moc"
