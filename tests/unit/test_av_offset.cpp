// How far a picture is from its sound, and the figures over a play: the sign says which came
// first, the sound's count starts where the device positioned, the mean keeps the sign and
// the maximum does not.
#include "testing/AvOffset.h"

#include <QtTest>

using media::bench::AvOffsetStats;
using media::bench::avOffsetMs;

// The offset is the sound's position, start + played / rate, minus the picture's, slot / fps, in
// milliseconds. A positive value means the picture came after its sound.
class AvOffsetTest : public QObject {
    Q_OBJECT

private slots:
    void offset_data()
    {
        QTest::addColumn<double>("soundStart");
        QTest::addColumn<qint64>("played");
        QTest::addColumn<int>("rate");
        QTest::addColumn<qint64>("slot");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("expected");
        QTest::newRow("together") << 0.0 << qint64(44100) << 44100 << qint64(25) << 25.0 << 0.0;
        // 48480 samples at 48000 are 1.010 s and slot 25 at 25 fps is 1.000 s, hence +10.
        QTest::newRow("picture after its sound") << 0.0 << qint64(48000 + 480) << 48000 << qint64(25) << 25.0 << 10.0;
        QTest::newRow("picture before its sound") << 0.0 << qint64(44100 - 882) << 44100 << qint64(25) << 25.0 << -20.0;
        QTest::newRow("sound counted from a later start")
            << 4.0 << qint64(44100) << 44100 << qint64(125) << 25.0 << 0.0;
        QTest::newRow("start not on a whole second") << 2.0 << qint64(24000) << 48000 << qint64(75) << 30.0 << 0.0;
        // Slot 30 falls at 30 * 1001 / 30000 = 1.001 s, one millisecond past the sound.
        QTest::newRow("NTSC rate") << 0.0 << qint64(48000) << 48000 << qint64(30) << 30000.0 / 1001.0 << -1.0;
    }

    void offset()
    {
        QFETCH(double, soundStart);
        QFETCH(qint64, played);
        QFETCH(int, rate);
        QFETCH(qint64, slot);
        QFETCH(double, fps);
        QFETCH(double, expected);
        // Quotients such as 30000 / 1001 are not exact in binary, so equality would be too strict.
        QVERIFY2(qAbs(avOffsetMs(soundStart, played, rate, slot, fps) - expected) < 1e-6,
                 qPrintable(QString::number(avOffsetMs(soundStart, played, rate, slot, fps))));
    }

    void statsOverAPlay()
    {
        AvOffsetStats stats;
        QCOMPARE(stats.count(), 0);
        // Before the first value there is no mean or maximum; a zero would read as perfect sync.
        QVERIFY(!stats.meanMs());
        QVERIFY(!stats.maxAbsMs());
        for (const double ms : {4.0, -12.0, 2.0, 2.0})
            stats.add(ms);
        QCOMPARE(stats.count(), 4);
        // (4 - 12 + 2 + 2) / 4 = -1, while the largest distance ignores the sign: 12.
        QCOMPARE(*stats.meanMs(), -1.0);
        QCOMPARE(*stats.maxAbsMs(), 12.0);
    }
};

QTEST_APPLESS_MAIN(AvOffsetTest)
#include "test_av_offset.moc"
