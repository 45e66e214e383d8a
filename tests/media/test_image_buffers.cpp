// The recycled pixel buffers of converted pictures: a buffer given back is used again for a
// picture of the same size, and only a couple of spares are kept, so pictures dropped all at
// once (a seek empties the play queue) do not leave their memory held.
#include "ImageBuffers.h"

#include <QtTest>

#include <vector>

class TestImageBuffers : public QObject {
    Q_OBJECT
private slots:
    void reusesAGivenBackBuffer();
    void keepsFewSpares_data();
    void keepsFewSpares();
};

void TestImageBuffers::reusesAGivenBackBuffer()
{
    const auto pool = media::ImageBuffers::create();
    const uchar* first = nullptr;
    {
        const QImage image = pool->make(640, 360);
        QVERIFY(!image.isNull());
        first = image.constBits();
    }
    QCOMPARE(pool->spareCount(), std::size_t(1));
    const QImage again = pool->make(640, 360);
    QCOMPARE(again.constBits(), first);
    QCOMPARE(pool->spareCount(), std::size_t(0));
}

void TestImageBuffers::keepsFewSpares_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("small") << 320 << 240;
    QTest::newRow("1080p") << 1920 << 1080;
}

void TestImageBuffers::keepsFewSpares()
{
    QFETCH(int, width);
    QFETCH(int, height);
    const auto pool = media::ImageBuffers::create();
    std::vector<QImage> queued;
    for (int i = 0; i < 6; ++i) {
        queued.push_back(pool->make(width, height));
        QVERIFY(!queued.back().isNull());
    }
    queued.clear();
    QCOMPARE(pool->spareCount(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TestImageBuffers)
#include "test_image_buffers.moc"
