// Which pictures a device that stands still prepares: one step on, one back, the start, two
// back, two on, likeliest first, never where it stands nor at the end (which has a search of
// its own), and at most four.
#include "ffmpeg/FfmpegPtr.h"
#include "worker/PreparedPictures.h"

#include <QtTest>

#include <vector>

using media::PreparedPictures;

namespace {

media::FramePtr picture() { return media::makeFrame(4, 4, AV_PIX_FMT_YUV420P); }

}  // namespace

Q_DECLARE_METATYPE(std::vector<std::int64_t>)

class PreparedTargetsTest : public QObject {
    Q_OBJECT

private slots:
    void targets_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<std::vector<std::int64_t>>("expected");
        QTest::newRow("at the start") << qint64(0) << qint64(10) << qint64(100) << std::vector<std::int64_t>{10, 20};
        QTest::newRow("in the middle") << qint64(50) << qint64(10) << qint64(100)
                                       << std::vector<std::int64_t>{40, 60, 0, 30};
        QTest::newRow("near the start") << qint64(5) << qint64(10) << qint64(100) << std::vector<std::int64_t>{0, 15, 25};
        QTest::newRow("next to the last picture") << qint64(89) << qint64(10) << qint64(100)
                                                  << std::vector<std::int64_t>{79, 0, 69};
        QTest::newRow("at the end") << qint64(100) << qint64(10) << qint64(100) << std::vector<std::int64_t>{90, 0, 80};
        QTest::newRow("a step past both ends") << qint64(40) << qint64(200) << qint64(100)
                                               << std::vector<std::int64_t>{0};
        QTest::newRow("no step") << qint64(40) << qint64(0) << qint64(100) << std::vector<std::int64_t>{};
        QTest::newRow("one picture") << qint64(0) << qint64(1) << qint64(1) << std::vector<std::int64_t>{};
    }

    void targets()
    {
        QFETCH(qint64, position);
        QFETCH(qint64, step);
        QFETCH(qint64, length);
        QFETCH(std::vector<std::int64_t>, expected);
        QCOMPARE(PreparedPictures::targetsAround(position, step, length), expected);
    }

    // Pictures of moves no longer wanted go; those still wanted stay; a picture that arrives
    // for a move given up is not kept.
    void keepsOnlyWantedPictures()
    {
        PreparedPictures prepared;
        prepared.want({60, 40, 0, 30});
        prepared.put(40, picture(), 4);
        prepared.put(0, picture(), 4);
        QCOMPARE(prepared.missing(), (std::vector<std::int64_t>{60, 30}));

        prepared.want(PreparedPictures::targetsAround(40, 10, 100));  // 50, 30, 0, 20
        QCOMPARE(prepared.readySlots(), std::vector<std::int64_t>{0});
        QVERIFY(!prepared.find(40, 4));
        QVERIFY(prepared.find(0, 4));
        QVERIFY(!prepared.find(0, 8));  // made for another window height

        prepared.put(60, picture(), 4);
        QCOMPARE(prepared.readySlots(), std::vector<std::int64_t>{0});

        prepared.abandon({50, 0});
        QCOMPARE(prepared.wanted(), (std::vector<std::int64_t>{30, 0, 20}));
    }
};

QTEST_MAIN(PreparedTargetsTest)
#include "test_prepared_targets.moc"
