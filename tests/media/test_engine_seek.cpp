// Frame-exact positioning of the real engine on generated files: every file carries its
// frame number in each picture, so after a seek or a step the test reads back which frame
// the device shows, and checks position and mode beside it.
#include "AviBytes.h"
#include "EngineTestKit.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <set>

using namespace enginetest;
using testavi::AviRecipe;
using testavi::everyOtherSlot;
using testavi::videoRecipe;

Q_DECLARE_METATYPE(testavi::AviRecipe)

namespace {

// Targets that catch the usual faults: both ends, around keyframes (the picture just before
// a keyframe needs the previous GOP; open GOPs hide pictures from a plain keyframe seek), the
// middle, dropped slots, and jumps backwards.
std::vector<int> targetsFor(const AviRecipe& recipe)
{
    const int last = recipe.frames - 1;
    std::vector<int> targets = {0, 1, recipe.gop - 1, recipe.gop, recipe.gop + 1, 2 * recipe.gop - 1, 2 * recipe.gop + 1,
                                recipe.frames / 2, last - 1, last, 3, recipe.gop + 2, 2 * recipe.gop};
    for (int dropped : recipe.droppedSlots)
        targets.push_back(dropped);
    targets.erase(std::remove_if(targets.begin(), targets.end(), [&](int t) { return t < 0 || t > last; }),
                  targets.end());
    return targets;
}

// Empty chunks (a picture repeated, or a capture's dropped frame) at the start, every other
// slot, in runs and at the end, with decoders that reorder pictures and those that do not.
void addEmptyChunkRows()
{
    AviRecipe mpeg2 = videoRecipe("mpeg2video", 60, 12, 2);
    mpeg2.droppedSlots = everyOtherSlot(mpeg2.frames);
    QTest::newRow("mpeg2 b-frames every other slot empty") << mpeg2;
    AviRecipe h264 = videoRecipe("libx264", 60, 15, 3);
    h264.droppedSlots = everyOtherSlot(h264.frames);
    QTest::newRow("h264 b-frames every other slot empty") << h264;
    AviRecipe runs = videoRecipe("mpeg4", 60, 12, 2);
    runs.droppedSlots = {0, 5, 6, 7, 24, 25, 26, 27, 58, 59};
    QTest::newRow("mpeg4 b-frames empty start, runs and end") << runs;
    AviRecipe open = videoRecipe("mpeg4", 60, 12, 2);
    open.openGop = true;
    open.droppedSlots = everyOtherSlot(open.frames);
    QTest::newRow("mpeg4 open gop every other slot empty") << open;
    // libxvid's packed B-frames turn unreadable when its pictures' times jump much, so its
    // row keeps to gaps it codes well.
    AviRecipe packed = videoRecipe("libxvid", 50, 12, 2);
    packed.droppedSlots = {5, 13, 14, 40, 49};
    QTest::newRow("xvid packed b-frames empty slots") << packed;
    AviRecipe mjpeg = videoRecipe("mjpeg", 30, 1, 0);
    mjpeg.droppedSlots = {0, 1, 14, 28, 29};
    QTest::newRow("mjpeg empty start and end") << mjpeg;
}

}  // namespace

class EngineSeekTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        probe::setSilent(true);
    }

    void exactPositions_data()
    {
        QTest::addColumn<AviRecipe>("recipe");
        QTest::newRow("mjpeg") << videoRecipe("mjpeg", 40, 10, 0);
        QTest::newRow("raw") << videoRecipe("rawvideo", 24, 1, 0);
        QTest::newRow("mpeg4 closed gop b-frames") << videoRecipe("mpeg4", 60, 12, 2);
        AviRecipe open = videoRecipe("mpeg4", 60, 12, 2);
        open.openGop = true;
        QTest::newRow("mpeg4 open gop b-frames") << open;
        AviRecipe xvidTag = open;
        xvidTag.fourcc = "XVID";
        QTest::newRow("mpeg4 open gop tagged XVID") << xvidTag;
        QTest::newRow("h264 b-frames") << videoRecipe("libx264", 60, 15, 3);
        QTest::newRow("xvid packed b-frames") << videoRecipe("libxvid", 50, 12, 2);
        AviRecipe gaps = videoRecipe("mpeg4", 60, 12, 2);
        gaps.droppedSlots = {5, 6, 7, 12, 30, 41};
        QTest::newRow("mpeg4 dropped slots") << gaps;
        AviRecipe mjpegGaps = videoRecipe("mjpeg", 30, 1, 0);
        mjpegGaps.droppedSlots = {1, 10, 11, 28};
        QTest::newRow("mjpeg dropped slots") << mjpegGaps;
        AviRecipe sound = videoRecipe("mpeg4", 50, 10, 2);
        sound.audioCodec = "pcm_s16le";
        QTest::newRow("mpeg4 with pcm sound") << sound;
        AviRecipe mp3 = videoRecipe("mpeg4", 50, 10, 0);
        mp3.audioCodec = "libmp3lame";
        QTest::newRow("mpeg4 with mp3 sound") << mp3;
        addEmptyChunkRows();
    }

    void exactPositions()
    {
        QFETCH(AviRecipe, recipe);
        const MCIDEVICEID id = openMade(dir_, fileName(), recipe);
        if (id == 0)
            return;
        QCOMPARE(status(id, MCI_STATUS_LENGTH), std::uint32_t(recipe.frames));
        QCOMPARE(status(id, MCI_STATUS_POSITION), 0u);
        QCOMPARE(status(id, MCI_STATUS_MODE), MCI_MODE_STOP);
        QCOMPARE(shownNumber(id), expectedNumber(0, recipe));

        for (int target : targetsFor(recipe)) {
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(target)), MCIERR_NO_ERROR);
            QCOMPARE(status(id, MCI_STATUS_MODE), MCI_MODE_STOP);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(target));
            if (shownNumber(id) != expectedNumber(target, recipe))
                QFAIL(qPrintable(QString("seek to %1 shows %2, expected %3")
                                     .arg(target)
                                     .arg(shownNumber(id))
                                     .arg(expectedNumber(target, recipe))));
        }

        // To the end: the last picture, position = length.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames));
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames - 1, recipe));
        // Stepping forward at the end stays there; back by a tenth lands exactly.
        const int tenth = recipe.frames / 10;
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, 3), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames));
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, tenth),
                 MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames - tenth));
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames - tenth, recipe));
        // Back past the start clamps to 0.
        QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr, 10000),
                 MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), 0u);
        QCOMPARE(shownNumber(id), expectedNumber(0, recipe));
        // Forward one frame at a time over the first GOP and a bit.
        for (int slot = 1; slot <= std::min(recipe.frames - 1, recipe.gop + 3); ++slot) {
            QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, 1), MCIERR_NO_ERROR);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(slot));
            QCOMPARE(shownNumber(id), expectedNumber(slot, recipe));
        }
        // Out of range is refused and changes nothing.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(recipe.frames + 1)), MCIERR_OUTOFRANGE);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // The bar's Step and Back move by a tenth of the length: ten of them go from one end to the
    // other, each landing on its slot's picture, whatever empty chunks the file holds.
    void tenthSteps_data()
    {
        QTest::addColumn<AviRecipe>("recipe");
        QTest::newRow("h264 b-frames") << videoRecipe("libx264", 60, 15, 3);
        addEmptyChunkRows();
    }
    void tenthSteps()
    {
        QFETCH(AviRecipe, recipe);
        const MCIDEVICEID id = openMade(dir_, fileName(), recipe);
        if (id == 0)
            return;
        const int tenth = recipe.frames / 10;
        for (int step = 1; step <= 10; ++step) {
            QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES, nullptr, std::uint32_t(tenth)), MCIERR_NO_ERROR);
            const int slot = std::min(recipe.frames, step * tenth);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(slot));
            QCOMPARE(shownNumber(id), expectedNumber(std::min(slot, recipe.frames - 1), recipe));
        }
        for (int step = 1; step <= 10; ++step) {
            QCOMPARE(layer().step(id, MCI_WAIT | MCI_ANIM_STEP_FRAMES | MCI_ANIM_STEP_REVERSE, nullptr,
                                  std::uint32_t(tenth)),
                     MCIERR_NO_ERROR);
            const int slot = std::max(0, recipe.frames - step * tenth);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(slot));
            QCOMPARE(shownNumber(id), expectedNumber(std::min(slot, recipe.frames - 1), recipe));
        }
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Without an index the demuxer sees none of the empty chunks at the start or the end; the
    // length and the pictures are the same as with one.
    void emptyChunksWithoutIndex()
    {
        AviRecipe recipe = videoRecipe("mpeg4", 60, 12, 2);
        recipe.droppedSlots = {0, 1, 5, 6, 7, 30, 57, 58, 59};
        const QString indexed = makeFile(dir_, "unindexed-source.avi", recipe);
        if (indexed.isEmpty())
            return;
        QByteArray bytes = testavi::readFile(indexed);
        const qsizetype index = testavi::firstChunk(bytes, "idx1").at;
        QVERIFY(index > 0);
        bytes.replace(index, 4, "JUNK");
        const QString path = dir_.filePath("unindexed.avi");
        QVERIFY(testavi::writeFile(path, bytes));

        MCIDEVICEID id = 0;
        QCOMPARE(openFile(path, &id), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_LENGTH), std::uint32_t(recipe.frames));
        QCOMPARE(shownNumber(id), expectedNumber(0, recipe));
        for (int target : {2, 6, 8, 29, 31, 56, 57, 59, 0}) {
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(target)), MCIERR_NO_ERROR);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(target));
            QCOMPARE(shownNumber(id), expectedNumber(target, recipe));
        }
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames));
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames - 1, recipe));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

    // Going to the end as the very first command, while the last picture is still being
    // looked for in the background, and again from the middle once it has been found.
    void endRightAfterOpen_data() { exactPositions_data(); }
    void endRightAfterOpen()
    {
        QFETCH(AviRecipe, recipe);
        const MCIDEVICEID id = openMade(dir_, fileName(), recipe);
        if (id == 0)
            return;
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames));
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames - 1, recipe));
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(recipe.frames / 2)), MCIERR_NO_ERROR);
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames / 2, recipe));
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(recipe.frames - 1)), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(recipe.frames - 1));
        QCOMPARE(shownNumber(id), expectedNumber(recipe.frames - 1, recipe));
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }

private:
    // One file per row, shared by the tests that use the same rows.
    static QString fileName() { return QString("seek-%1.avi").arg(QTest::currentDataTag()).replace(' ', '_'); }

    QTemporaryDir dir_;
};

QTEST_MAIN(EngineSeekTest)
#include "test_engine_seek.moc"
