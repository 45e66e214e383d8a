// Files whose end is not what their headers say: recordings that end in a long run of zero
// bytes (pre-allocated by the camera, sparse here so they cost no disk), and copies cut off
// at a chunk border or inside a chunk, with and without an index. Each must open, report the
// pictures really present, go to both ends, step back from the end and play to a successful
// end notice, every command answering.
#include "AviBytes.h"
#include "EngineTestKit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using namespace testavi;

namespace {

constexpr int kFrames = 50;
constexpr int kAnswerTimeout = 20000;  // ms: a command answers at all, however slow the machine

AviRecipe recipe()
{
    AviRecipe made = videoRecipe("mpeg4", kFrames, 12, 2);
    made.audioCodec = "pcm_s16le";
    made.sampleRate = 22050;
    made.channels = 1;
    return made;
}

// The chunks of a generated file's movi list, as a recorder wrote them.
struct AviLayout {
    qsizetype moviList = -1;  // the LIST header of movi
    qsizetype index = -1;     // the idx1 header
    std::vector<AviChunk> chunks;

    static AviLayout of(const QByteArray& bytes)
    {
        AviLayout layout;
        layout.moviList = firstChunk(bytes, "movi").at;
        layout.index = firstChunk(bytes, "idx1").at;
        if (layout.moviList < 0 || layout.index < 0)
            return layout;
        layout.chunks = moviChunks(bytes);
        return layout;
    }

    int videoChunksBefore(qsizetype end) const
    {
        int count = 0;
        for (const AviChunk& chunk : chunks)
            count += chunk.picture() && chunk.data() + chunk.size <= end ? 1 : 0;
        return count;
    }
    // The header of the video chunk that holds picture `n`.
    const AviChunk* videoChunk(int n) const
    {
        for (const AviChunk& chunk : chunks) {
            if (chunk.picture() && n-- == 0)
                return &chunk;
        }
        return nullptr;
    }
};

enum class IndexKept { None, Present, Whole };

// The file cut at `cut`. None: nothing follows the cut (a recording that broke off). Present:
// the recorder closed the movi list there and wrote an index of what it holds, but left the
// headers' frame counts as they were. Whole: the full index follows, naming chunks that are
// not there.
QByteArray cutCopy(const QByteArray& original, const AviLayout& layout, qsizetype cut, IndexKept kept)
{
    QByteArray copy = original.left(cut);
    if (kept == IndexKept::None)
        return copy;
    const QByteArray index = original.mid(layout.index + 8, le32(original, layout.index + 4));
    qsizetype entries = index.size() / 16;
    if (kept == IndexKept::Present) {
        entries = 0;
        for (const AviChunk& chunk : layout.chunks)
            entries += chunk.at < cut ? 1 : 0;
    }
    putLe32(copy, layout.moviList + 4, quint32(cut - layout.moviList - 8));
    copy += chunkHeader("idx1", quint32(entries * 16));
    copy += index.left(entries * 16);
    putLe32(copy, 4, quint32(copy.size() - 8));
    return copy;
}

}  // namespace

class EngineTailsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
        good_ = dir_.filePath("good.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(good_, recipe(), &error), qPrintable(error));
    }

    void zeroTail_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::newRow("64 MB of zeros") << qint64(64) * 1024 * 1024;
        QTest::newRow("1 GB of zeros") << qint64(1024) * 1024 * 1024;
        QTest::newRow("8 GB of zeros") << qint64(8) * 1024 * 1024 * 1024;
    }

    // A good file followed by zeros up to `size`.
    void zeroTail()
    {
        QFETCH(qint64, size);
        const QString path = dir_.filePath("tail.avi");
        QFile::remove(path);
        QVERIFY(QFile::copy(good_, path));
        {
            QFile grown(path);
            QVERIFY(grown.open(QIODevice::ReadWrite));
            QVERIFY(grown.resize(size));
        }
        walkAndPlay(path, kFrames);
    }

    // A damaged stretch of zeros inside the data is no tail: what follows it still plays.
    void zerosInTheMiddle_data()
    {
        QTest::addColumn<qint64>("tail");
        QTest::newRow("file ends in data") << qint64(0);
        QTest::newRow("file ends in zeros too") << qint64(24) * 1024 * 1024;
    }

    void zerosInTheMiddle()
    {
        QFETCH(qint64, tail);
        QByteArray bytes = readFile(good_);
        const AviLayout layout = AviLayout::of(bytes);
        QVERIFY(!layout.chunks.empty());
        // Megabytes of zeros in the middle of the data, inside a JUNK chunk so that the
        // chunks around them stay readable: every picture must still be found.
        const qsizetype blank = 8 * 1024 * 1024;
        const AviChunk* behind = layout.videoChunk(kFrames / 2);
        QVERIFY(behind);
        const qsizetype insertAt = behind->at;
        const QByteArray junk = chunkHeader("JUNK", quint32(blank)) + QByteArray(blank, '\0');
        bytes.insert(insertAt, junk);
        // Index offsets count from the movi list or from the file's start: those of the
        // chunks behind the insert move with them, as the index itself has.
        const qsizetype index = layout.index + junk.size();
        const qsizetype entries = le32(bytes, index + 4) / 16;
        const qsizetype base = le32(bytes, index + 16) == quint32(layout.chunks.front().at) ? 0 : layout.moviList + 8;
        for (qsizetype e = 0; e < entries; ++e) {
            const qsizetype field = index + 8 + e * 16 + 8;
            if (base + le32(bytes, field) >= insertAt)
                putLe32(bytes, field, le32(bytes, field) + quint32(junk.size()));
        }
        putLe32(bytes, layout.moviList + 4, le32(bytes, layout.moviList + 4) + quint32(junk.size()));
        putLe32(bytes, 4, quint32(bytes.size() - 8));
        const QString path = dir_.filePath("middle.avi");
        QVERIFY(writeFile(path, bytes));
        if (tail > 0) {
            QFile grown(path);
            QVERIFY(grown.open(QIODevice::ReadWrite));
            QVERIFY(grown.resize(bytes.size() + tail));
        }
        walkAndPlay(path, kFrames);
    }

    void truncated_data()
    {
        QTest::addColumn<bool>("insideChunk");
        QTest::addColumn<int>("kept");
        for (const bool inside : {false, true}) {
            const char* where = inside ? "inside a chunk" : "at a chunk border";
            QTest::addRow("%s, no index", where) << inside << int(IndexKept::None);
            QTest::addRow("%s, index of what is there", where) << inside << int(IndexKept::Present);
            QTest::addRow("%s, index naming missing chunks", where) << inside << int(IndexKept::Whole);
        }
    }

    void truncated()
    {
        QFETCH(bool, insideChunk);
        QFETCH(int, kept);
        const QByteArray original = readFile(good_);
        const AviLayout layout = AviLayout::of(original);
        const AviChunk* chunk = layout.videoChunk(kFrames * 3 / 5);
        QVERIFY(chunk);
        const qsizetype cut = insideChunk ? chunk->at + 8 + chunk->size / 2 : chunk->at;
        const int present = layout.videoChunksBefore(cut);
        QCOMPARE(present, kFrames * 3 / 5);
        const QString path = dir_.filePath("cut.avi");
        QVERIFY(writeFile(path, cutCopy(original, layout, cut, IndexKept(kept))));
        walkAndPlay(path, present);
    }

private:
    void walkAndPlay(const QString& path, int frames)
    {
        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_LENGTH), std::uint32_t(frames));
        QCOMPARE(shownNumber(id), 0);

        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(frames));
        QCOMPARE(shownNumber(id), frames - 1);
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, 1),
                 MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(frames - 1));
        QCOMPARE(shownNumber(id), frames - 1);
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, 5),
                 MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), frames - 6);
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), 0);

        // The last second plays to its end; the notice says it reached it.
        NoticeLog log;
        const std::uint32_t from = std::uint32_t(std::max(0, frames - 25));
        QCOMPARE(layer().play(id, MCI_NOTIFY | MCI_FROM, &log, from, 0), MCIERR_NO_ERROR);
        QTRY_COMPARE_WITH_TIMEOUT(log.notices.size(), std::size_t(1), kAnswerTimeout);
        QCOMPARE(log.values(), std::vector<std::uint32_t>{MCI_NOTIFY_SUCCESSFUL});
        QCOMPARE(status(id, MCI_STATUS_MODE), MCI_MODE_STOP);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(frames));
        QCOMPARE(shownNumber(id), frames - 1);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    QTemporaryDir dir_;
    QString good_;
};

QTEST_MAIN(EngineTailsTest)
#include "test_engine_tails.moc"
