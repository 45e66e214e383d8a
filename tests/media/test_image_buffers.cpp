// The recycled pixel buffers of converted pictures: a buffer given back is used again for a
// picture of the same size, and only a couple of spares are kept, so pictures dropped all at
// once (a seek empties the play queue) do not leave their memory held, and only of the size
// last made, so a full-size still does not keep its buffers through a play at window size.
#include "ffmpeg/ImageBuffers.h"

#include <QtTest>

#include <vector>

class TestImageBuffers : public QObject {
    Q_OBJECT
private slots:
    void reusesAGivenBackBuffer();
    void keepsFewSpares_data();
    void keepsFewSpares();
    void keepsOnlyTheSizeLastMade();
    void retiredPoolKeepsNothing();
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

void TestImageBuffers::keepsOnlyTheSizeLastMade()
{
    const auto pool = media::ImageBuffers::create();
    QImage still = pool->make(1920, 1080);
    {
        const QImage oldStill = pool->make(1920, 1080);
    }
    QCOMPARE(pool->spareCount(), std::size_t(1));
    // A play at the window's size starts: the full-size spare goes at once.
    std::vector<QImage> queued;
    queued.push_back(pool->make(1024, 576));
    QCOMPARE(pool->spareCount(), std::size_t(0));
    // The still shown before the play comes back: it is not kept either.
    still = QImage();
    QCOMPARE(pool->spareCount(), std::size_t(0));
    const uchar* played = queued.front().constBits();
    queued.clear();
    QCOMPARE(pool->spareCount(), std::size_t(1));
    QCOMPARE(pool->make(1024, 576).constBits(), played);
}

// A pool whose converter is gone lives on while a picture of it is shown; the spares go at
// once, and so does every buffer given back later, the one shown last included.
void TestImageBuffers::retiredPoolKeepsNothing()
{
    const auto pool = media::ImageBuffers::create();
    QImage shown = pool->make(1920, 1080);
    {
        std::vector<QImage> queued;
        for (int i = 0; i < 3; ++i)
            queued.push_back(pool->make(1920, 1080));
    }
    QCOMPARE(pool->spareCount(), std::size_t(2));
    pool->retire();
    QCOMPARE(pool->spareCount(), std::size_t(0));
    shown = QImage();
    QCOMPARE(pool->spareCount(), std::size_t(0));
}

QTEST_GUILESS_MAIN(TestImageBuffers)
#include "test_image_buffers.moc"
