// Where a file's data ends when it ends in zeros: files laid out as stretches of data and of
// zeros (sparse, so a gigabyte costs nothing), and the size the engine reads them as.
#include "ffmpeg/ZeroTail.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kMargin = 4 * kMiB;  // zeros kept past the last data

// A run of bytes within the test file, either non-zero data or zeros. A layout lists them from the
// start of the file without gaps.
struct Stretch {
    qint64 size = 0;
    bool data = false;
};
using Layout = QList<Stretch>;

Stretch data(qint64 size) { return {size, true}; }
Stretch zeros(qint64 size) { return {size, false}; }

}  // namespace

Q_DECLARE_METATYPE(Layout)

class ZeroTailTest : public QObject {
    Q_OBJECT

private slots:
    void dataEnd_data()
    {
        QTest::addColumn<Layout>("layout");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("no zeros") << Layout{data(kMiB)} << kMiB;
        // Ends in data, so the whole file counts however long the zeros before it: 1 + 64 MiB + 64
        // KiB.
        QTest::newRow("ends in data after zeros")
            << Layout{data(kMiB), zeros(64 * kMiB), data(64 * 1024)} << 65 * kMiB + 64 * 1024;
        // A tail of 8 MiB is left alone even though it exceeds the margin, so the full 9 MiB is
        // expected.
        QTest::newRow("short run of zeros at the end") << Layout{data(kMiB), zeros(8 * kMiB)} << 9 * kMiB;
        QTest::newRow("long run of zeros at the end") << Layout{data(kMiB), zeros(1024 * kMiB)} << kMiB + kMargin;
        // The odd 17 bytes put the end of the data off any block boundary. The margin is counted
        // from the last data byte, not from a rounded position.
        QTest::newRow("8 GB of zeros at the end") << Layout{data(3 * kMiB + 17), zeros(8192 * kMiB)}
                                                  << 3 * kMiB + 17 + kMargin;
        // Only the last run of zeros is cut: 1 + 20 + 2 = 23 MiB up to the end of the data, plus
        // the 4 MiB margin, gives 27 MiB.
        QTest::newRow("zeros inside, data behind them, zeros at the end")
            << Layout{data(kMiB), zeros(20 * kMiB), data(2 * kMiB), zeros(100 * kMiB)} << 23 * kMiB + kMargin;
        QTest::newRow("several stretches of zeros inside")
            << Layout{data(kMiB), zeros(30 * kMiB), data(kMiB), zeros(6 * kMiB), data(kMiB), zeros(300 * kMiB)}
            << 39 * kMiB + kMargin;
        // With no data to measure from, the size stays as it is.
        QTest::newRow("nothing but zeros") << Layout{zeros(64 * kMiB)} << 64 * kMiB;
    }

    void dataEnd()
    {
        QFETCH(Layout, layout);
        QFETCH(qint64, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("file");
        qint64 size = 0;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            for (const Stretch& stretch : layout) {
                if (stretch.data) {
                    // Seeking past the end and writing there leaves a gap that reads as zeros, so
                    // inner zeros are never written either.
                    QVERIFY(file.seek(size));
                    QCOMPARE(file.write(QByteArray(stretch.size, 'Z')), stretch.size);
                }
                // Advances for zeros too, which makes size both the offset of the next stretch
                // and, finally, the file's length.
                size += stretch.size;
            }
            QVERIFY(file.resize(size));  // zeros never written: holes
        }
        // The block above has closed the QFile by now, so its buffered data is in the file before
        // this descriptor reads it.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        // The result is kept and compared only after the close, because a failing QCOMPARE returns
        // at once and would leave the descriptor open.
        const qint64 end = media::dataEndBeforeZeroTail(fd, size);
        ::close(fd);
        QCOMPARE(end, expected);
    }
};

QTEST_MAIN(ZeroTailTest)
#include "test_zero_tail.moc"
