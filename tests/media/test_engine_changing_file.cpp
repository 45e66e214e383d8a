// A file that changes under a playing device: overwritten in place with another file (as
// `cat other.avi > playing.avi` does), filled with zeros or noise, truncated or deleted. The
// play must end with a notice (failure when the data went bad, success at a real end), and
// the mode may say playing only while the position moves. Going back to the start and
// playing again must end the same way.
#include "AviBytes.h"
#include "EngineTestKit.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;
using testavi::AviRecipe;

namespace {

enum class Change { OverwriteWithOther, OverwriteWithZeros, OverwriteWithNoise, Truncate, Delete };

// The longest the mode may say playing while the shown position stands still. A play whose
// data went bad must notice within about a second.
constexpr qint64 kLongestStandstillMs = 2000;

bool apply(Change change, const QString& path, const QByteArray& other)
{
    QFile file(path);
    switch (change) {
    case Change::OverwriteWithOther:
        return testavi::writeFile(path, other);
    case Change::OverwriteWithZeros:
    case Change::OverwriteWithNoise: {
        QByteArray bytes(file.size(), '\0');
        if (change == Change::OverwriteWithNoise) {
            QRandomGenerator noise(4711);
            for (char& byte : bytes)
                byte = static_cast<char>(noise.bounded(256));
        }
        return testavi::writeFile(path, bytes);
    }
    case Change::Truncate:
        return file.resize(file.size() / 3);
    case Change::Delete:
        return file.remove();
    }
    return false;
}

struct PlayOutcome {
    std::vector<std::uint32_t> notices;
    qint64 longestStandstillMs = 0;
    qint64 changeToEndMs = -1;
    bool ended = false;
};

// Plays with a notice and watches until the notice came (or `limitMs` passed); `during`
// runs once, when the position first reaches `changeAt`.
template <typename During>
PlayOutcome playAndWatch(MCIDEVICEID id, qint64 limitMs, std::uint32_t changeAt, During during)
{
    NoticeLog log;
    PlayOutcome outcome;
    if (layer().play(id, MCI_NOTIFY, &log, 0, 0) != MCIERR_NO_ERROR)
        return outcome;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer still;
    still.start();
    std::uint32_t lastPosition = status(id, MCI_STATUS_POSITION);
    bool changed = false;
    qint64 changedAt = 0;
    while (log.notices.empty() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        const std::uint32_t position = status(id, MCI_STATUS_POSITION);
        const bool playing = status(id, MCI_STATUS_MODE) == MCI_MODE_PLAY;
        if (position != lastPosition || !playing) {
            lastPosition = position;
            still.restart();
        }
        outcome.longestStandstillMs = std::max(outcome.longestStandstillMs, still.elapsed());
        if (!changed && position >= changeAt) {
            changed = true;
            changedAt = clock.elapsed();
            during();
        }
    }
    outcome.changeToEndMs = clock.elapsed() - changedAt;
    deliverPosted();
    outcome.notices = log.values();
    outcome.ended = !outcome.notices.empty() && status(id, MCI_STATUS_MODE) != MCI_MODE_PLAY;
    return outcome;
}

// Overwrites the payload of every picture chunk from `fromChunk` on with noise, leaving the
// chunk headers and the index as they were: the file reads well and decodes to nothing.
bool spoilPictures(const QString& path, int fromChunk)
{
    QByteArray bytes = testavi::readFile(path);
    QRandomGenerator noise(99);
    int chunk = 0;
    for (const testavi::AviChunk& picture : testavi::moviChunks(bytes)) {
        if (!picture.picture() || chunk++ < fromChunk)
            continue;
        for (quint32 i = 0; i < picture.size; ++i)
            bytes[picture.data() + i] = static_cast<char>(noise.bounded(256));
    }
    return chunk > fromChunk && testavi::writeFile(path, bytes);
}

}  // namespace

class EngineChangingFileTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { probe::setSilent(true); }

    void playEndsWhenTheFileChanges_data()
    {
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("sound");
        QTest::addColumn<bool>("endsAtTheEnd");  // the data stays readable: success at the real end

        const auto add = [](const char* name, Change change, const char* codec, bool sound, bool atEnd) {
            QTest::newRow(name) << int(change) << QString(codec) << sound << atEnd;
        };
        add("overwritten by another file, mjpeg with sound", Change::OverwriteWithOther, "mjpeg", true, false);
        add("overwritten by another file, mpeg4", Change::OverwriteWithOther, "mpeg4", false, false);
        add("overwritten by another file, mpeg4 with sound", Change::OverwriteWithOther, "mpeg4", true, false);
        add("overwritten with zeros", Change::OverwriteWithZeros, "mjpeg", true, false);
        add("overwritten with noise", Change::OverwriteWithNoise, "mpeg4", true, false);
        add("truncated", Change::Truncate, "mjpeg", true, false);
        add("deleted", Change::Delete, "mpeg4", true, true);
    }

    void playEndsWhenTheFileChanges()
    {
        QFETCH(int, change);
        QFETCH(QString, codec);
        QFETCH(bool, sound);
        QFETCH(bool, endsAtTheEnd);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AviRecipe playing;
        playing.videoCodec = codec;
        playing.frames = 150;  // 6 s
        playing.gop = 12;
        if (sound)
            playing.audioCodec = "pcm_s16le";
        const QString path = dir.filePath("playing.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(path, playing, &error), qPrintable(error));
        // What replaces it: another file of another shape, as long as the first.
        AviRecipe other;
        other.videoCodec = codec == "mjpeg" ? "mpeg4" : "mjpeg";
        other.width = 320;
        other.height = 240;
        other.frames = 150;
        other.audioCodec = "pcm_s16le";
        other.sampleRate = 22050;
        const QString otherPath = dir.filePath("other.avi");
        QVERIFY2(testavi::makeAvi(otherPath, other, &error), qPrintable(error));
        const QByteArray otherBytes = testavi::readFile(otherPath);
        QVERIFY(!otherBytes.isEmpty());

        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        const qint64 playMs = 1000LL * playing.frames / playing.fpsNum;
        bool changed = false;
        const PlayOutcome first = playAndWatch(id, playMs + 8000, 25, [&] {
            changed = apply(Change(change), path, otherBytes);
        });
        QVERIFY(changed);
        QVERIFY2(first.ended, "the play never ended");
        qInfo("ended %lld ms after the change", first.changeToEndMs);
        const std::uint32_t expected = endsAtTheEnd ? MCI_NOTIFY_SUCCESSFUL : MCI_NOTIFY_FAILURE;
        QCOMPARE(first.notices, std::vector<std::uint32_t>{expected});
        QVERIFY2(first.longestStandstillMs <= kLongestStandstillMs,
                 qPrintable(QString("said playing for %1 ms while nothing moved").arg(first.longestStandstillMs)));
        if (endsAtTheEnd)
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(playing.frames));

        // Back to the start and again: whatever the data now holds, the play ends.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_START, nullptr, 0), MCIERR_NO_ERROR);
        const PlayOutcome again = playAndWatch(id, playMs + 8000, 0, [] {});
        QVERIFY2(again.ended, "the second play never ended");
        QCOMPARE(again.notices.size(), std::size_t(1));
        QVERIFY(again.notices.front() == MCI_NOTIFY_SUCCESSFUL || again.notices.front() == MCI_NOTIFY_FAILURE);
        QVERIFY2(again.longestStandstillMs <= kLongestStandstillMs,
                 qPrintable(QString("said playing for %1 ms while nothing moved").arg(again.longestStandstillMs)));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        deliverPosted();
    }

    // A file that stays as it is but whose pictures stop decoding half-way: the play must
    // not hold the last good picture to the end of the length as if it were playing.
    void undecodablePicturesEndThePlay_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::newRow("mjpeg") << QString("mjpeg");
        QTest::newRow("mpeg4") << QString("mpeg4");
    }

    void undecodablePicturesEndThePlay()
    {
        QFETCH(QString, codec);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        AviRecipe recipe;
        recipe.videoCodec = codec;
        recipe.frames = 150;
        recipe.gop = 12;
        recipe.audioCodec = "pcm_s16le";
        const QString path = dir.filePath("spoilt.avi");
        QString error;
        QVERIFY2(testavi::makeAvi(path, recipe, &error), qPrintable(error));
        QVERIFY(spoilPictures(path, 50));

        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        const PlayOutcome outcome = playAndWatch(id, 20000, 0, [] {});
        QVERIFY2(outcome.ended, "the play never ended");
        QCOMPARE(outcome.notices, std::vector<std::uint32_t>{MCI_NOTIFY_FAILURE});
        QVERIFY2(outcome.longestStandstillMs <= kLongestStandstillMs,
                 qPrintable(QString("said playing for %1 ms while nothing moved").arg(outcome.longestStandstillMs)));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
        deliverPosted();
    }
};

QTEST_MAIN(EngineChangingFileTest)
#include "test_engine_changing_file.moc"
