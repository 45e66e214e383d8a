// The fixture generator: every file it writes must be what the media tests assume it is, and
// the painted frame number must read back exactly or not at all.
#include "AviMaker.h"
#include "AviProbe.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using testavi::AviRecipe;
using testavi::everyOtherSlot;

// Lets a recipe travel through a test table as a column value. The macro has to stand outside any
// namespace and ahead of the first use as a column.
Q_DECLARE_METATYPE(AviRecipe)

namespace {

// Sets the two codecs and leaves the rest at the recipe's defaults, on which many rows depend: a
// default recipe has 50 frames, which is why slot 49 may be dropped and slot 50 is refused. An
// empty name means no stream of that kind.
AviRecipe recipe(const QString& video, const QString& audio = {})
{
    AviRecipe s;
    s.videoCodec = video;
    s.audioCodec = audio;
    return s;
}

// Works on a copy and returns it, so a table row can adjust a recipe within one expression and
// leave the one passed in alone.
template <typename F>
AviRecipe with(AviRecipe s, F change)
{
    change(s);
    return s;
}

// Tries to write a single frame and judges by the error text. Just an error starting with "no
// video encoder" counts as missing; any other failure returns true, so the real test runs and
// reports it instead of being skipped.
bool haveEncoder(const QString& name)
{
    // A row for an encoder this FFmpeg lacks is skipped, not failed.
    QTemporaryDir dir;
    AviRecipe s = recipe(name);
    s.frames = 1;
    // DV takes fixed picture sizes, so the trial needs one that the encoder accepts.
    if (name == "dvvideo") {
        s.width = 720;
        s.height = 576;
    }
    QString error;
    return testavi::makeAvi(dir.filePath("probe.avi"), s, &error) || !error.startsWith("no video encoder");
}

// Fits the picture into a black canvas with its proportions kept, as a player does in a window of
// another shape. 160x120 in 640x240 becomes 320x240 with 160 black columns on either side. The
// rows are copied as QRgb, so the picture must have 32-bit pixels.
QImage letterboxed(const QImage& picture, int width, int height)
{
    QImage out(width, height, QImage::Format_RGB32);
    out.fill(Qt::black);
    const QImage scaled = picture.scaled(width, height, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    for (int y = 0; y < scaled.height(); ++y) {
        const int dy = (height - scaled.height()) / 2 + y;
        std::copy_n(reinterpret_cast<const QRgb*>(scaled.constScanLine(y)), scaled.width(),
                    reinterpret_cast<QRgb*>(out.scanLine(dy)) + (width - scaled.width()) / 2);
    }
    return out;
}

// Paints one cell of the 8×6 grid with a colour.
void paintCell(QImage& img, int col, int row, QRgb colour)
{
    // Both edges come from the same formula, so neighbouring cells meet without gap or overlap
    // even when the size does not divide evenly. At 160 wide, column 3 covers pixels 60 to 79. The
    // image must have 32-bit pixels; scanLine detaches it first, so painting on a copy leaves the
    // source image intact.
    const int x0 = col * img.width() / 8, x1 = (col + 1) * img.width() / 8;
    const int y0 = row * img.height() / 6, y1 = (row + 1) * img.height() / 6;
    for (int y = y0; y < y1; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(img.scanLine(y)) + x0, x1 - x0, colour);
}

}  // namespace

// The pattern tests work on pictures in memory and check painting against reading. The file tests
// write with makeAvi into a temporary folder and read back through probeAvi or
// firstNumberAfterSeek, relying on the numbers painted in the frames to tell which one was
// decoded.
class TestAviMaker : public QObject {
    Q_OBJECT

private slots:
    void patternRoundTrip_data();
    void patternRoundTrip();
    void patternRejects_data();
    void patternRejects();
    void patternMovesColour();

    void generatedFile_data();
    void generatedFile();
    void openGop_data();
    void openGop();
    void refusals_data();
    void refusals();
    void pathWithSpacesAndLetters();
};

void TestAviMaker::patternRoundTrip_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QSize>("drawn");
    QTest::addColumn<QSize>("shown");  // scaled to this size (ignoring aspect) before reading
    QTest::addColumn<bool>("letterbox");
    QTest::addColumn<bool>("texture");

    // Chosen for their bits: none and all set, the lowest and the highest alone, the step from 255
    // to 256 across the byte boundary, and 43690 (0xAAAA) with every second bit set.
    const QList<int> numbers = {0, 1, 2, 255, 256, 4660, 32768, 43690, 65534, 65535};
    for (int n : numbers) {
        QTest::addRow("%d 160x120 as drawn", n) << n << QSize(160, 120) << QSize(160, 120) << false << false;
        // At 32x24 each cell of the 8x6 grid is 4x4 pixels, so smoothing at the edges reaches a
        // large part of a cell.
        QTest::addRow("%d 160x120 shrunk to 32x24", n) << n << QSize(160, 120) << QSize(32, 24) << false << false;
    }
    QTest::newRow("drawn at 32x24") << 12345 << QSize(32, 24) << QSize(32, 24) << false << false;
    // 33 and 25 do not divide by 8 and 6, so cell borders fall inside pixels.
    QTest::newRow("odd size 33x25") << 54321 << QSize(160, 120) << QSize(33, 25) << false << false;
    QTest::newRow("stretched wide") << 777 << QSize(160, 120) << QSize(400, 100) << false << false;
    QTest::newRow("grown to 1080p") << 999 << QSize(160, 120) << QSize(1920, 1080) << false << false;
    QTest::newRow("1080p shrunk to 40x30") << 31337 << QSize(1920, 1080) << QSize(40, 30) << false << false;
    QTest::newRow("PAL size") << 100 << QSize(720, 576) << QSize(720, 576) << false << false;
    // The reader is not told where the bars are and has to find the picture within them.
    QTest::newRow("pillarboxed") << 4242 << QSize(160, 120) << QSize(640, 240) << true << false;
    QTest::newRow("letterboxed") << 4243 << QSize(320, 120) << QSize(200, 300) << true << false;
    // The picture shrinks to 40x30 between bars of 10 pixels, leaving cells of 5x5.
    QTest::newRow("small letterboxed") << 65000 << QSize(160, 120) << QSize(60, 30) << true << false;
    QTest::newRow("grain") << 2024 << QSize(160, 120) << QSize(160, 120) << false << true;
    QTest::newRow("grain shrunk to 32x24") << 65535 << QSize(320, 240) << QSize(32, 24) << false << true;
    QTest::newRow("grain 1080p letterboxed") << 4321 << QSize(1920, 1080) << QSize(300, 300) << true << true;
    // The pattern holds 16 bits, so -1 is painted and read as 65535.
    QTest::newRow("negative wraps to 16 bits") << -1 << QSize(160, 120) << QSize(160, 120) << false << false;
}

void TestAviMaker::patternRoundTrip()
{
    QFETCH(int, number);
    QFETCH(QSize, drawn);
    QFETCH(QSize, shown);
    QFETCH(bool, letterbox);
    QFETCH(bool, texture);

    const QImage picture = testavi::framePicture(number, drawn.width(), drawn.height(), texture);
    QCOMPARE(picture.size(), drawn);
    // Without the letterbox the picture fills the whole size and its cells may stop being square:
    // at 400x100 they are 50 wide and under 17 high.
    const QImage seen = letterbox ? letterboxed(picture, shown.width(), shown.height())
                                  : picture.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QCOMPARE(testavi::readFrameNumber(seen), number & 0xffff);
    // Formats a grabbed widget or a decoder hands over read the same.
    QCOMPARE(testavi::readFrameNumber(seen.convertToFormat(QImage::Format_ARGB32_Premultiplied)), number & 0xffff);
    QCOMPARE(testavi::readFrameNumber(seen.convertToFormat(QImage::Format_RGB888)), number & 0xffff);
}

void TestAviMaker::patternRejects_data()
{
    QTest::addColumn<QImage>("picture");

    const QImage good = testavi::framePicture(4660, 160, 120);
    // Many rows below are made by damaging this picture. If it could not be read to begin with,
    // they would be rejected for the wrong reason and prove nothing.
    QVERIFY(testavi::readFrameNumber(good) == 4660);

    QTest::newRow("null") << QImage();
    QTest::newRow("too small") << good.scaled(12, 9);
    QImage flat(160, 120, QImage::Format_RGB32);
    // Each row keeps its own colour although one image is reused: QImage shares its pixels until a
    // write, and the next fill detaches it from the copy already in the table.
    for (const auto& [name, colour] : {std::pair{"black", 0xff000000u}, {"white", 0xffffffffu}, {"grey", 0xff808080u}}) {
        flat.fill(colour);
        QTest::newRow(name) << flat;
    }
    QImage noise(160, 120, QImage::Format_RGB32);
    // The fixed seed gives the same pictures on each run, so a failure can be repeated. The random
    // blocks draw from the same generator after the noise, so changing the noise loop changes them
    // too.
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, 0xff000000u | random.bounded(0x1000000u));
    }
    QTest::newRow("noise") << noise;
    QImage blocks(160, 120, QImage::Format_RGB32);
    for (int row = 0; row < 6; ++row) {
        // Pure black and white on the exact grid: the cells are as clear as in a real pattern, so
        // rejection has to come from what they say, not from how they look.
        for (int col = 0; col < 8; ++col)
            paintCell(blocks, col, row, random.bounded(2) ? 0xffffffffu : 0xff000000u);
    }
    QTest::newRow("random blocks") << blocks;
    QImage inverted = good;
    inverted.invertPixels();
    QTest::newRow("inverted") << inverted;
    QTest::newRow("mirrored") << good.mirrored(true, false);
    QTest::newRow("upside down") << good.mirrored(false, true);
    QImage flipped = good;
    // Paints the cell with the opposite of what it shows. It stands for bit 15 - 5 = 10, which is
    // clear in 4660 (0x1234), so the cell turns white; a set bit would turn black. A single wrong
    // cell must give no number rather than a neighbouring one.
    paintCell(flipped, 3, 2, testavi::readFrameNumber(good) & (1 << (15 - 5)) ? 0xff000000u : 0xffffffffu);
    QTest::newRow("one number cell flipped") << flipped;
    QImage check = good;
    paintCell(check, 6, 4, 0xffffffffu);
    paintCell(check, 1, 1, 0xffffffffu);
    QTest::newRow("check cells overwritten") << check;
    QImage ring = good;
    // The number cells are untouched here; damage to the frame around them is enough for a
    // refusal.
    paintCell(ring, 0, 0, 0xff000000u);
    QTest::newRow("ring corner dark") << ring;
    QImage half = good;
    for (int y = 60; y < 120; ++y)
        std::fill_n(reinterpret_cast<QRgb*>(half.scanLine(y)), 160, 0xff202020u);
    QTest::newRow("lower half missing") << half;
    QImage unclear = good;
    // Mid grey is neither dark nor light, and the reader must give up on it rather than choose a
    // side.
    paintCell(unclear, 4, 3, 0xff808080u);
    QTest::newRow("one cell grey") << unclear;
    // Cells are 20 pixels wide, so 10 is half of one. The copied area runs 10 pixels past the
    // right edge, and QImage fills that strip with zero pixels, keeping the size at 160x120.
    QTest::newRow("shifted by half a cell") << good.copy(10, 0, 160, 120);
}

void TestAviMaker::patternRejects()
{
    QFETCH(QImage, picture);
    // -1 cannot be mistaken for a frame number, since those run from 0 to 65535.
    QCOMPARE(testavi::readFrameNumber(picture), -1);
}

void TestAviMaker::patternMovesColour()
{
    const QImage plain = testavi::framePicture(10, 160, 120);
    const QImage grain = testavi::framePicture(10, 160, 120, true);
    QVERIFY(plain != grain);

    // Encoders must see change from frame to frame, and colour, not only black and white.
    const QImage a = testavi::framePicture(10, 160, 120);
    const QImage b = testavi::framePicture(11, 160, 120);
    int changed = 0;
    bool coloured = false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            // The comparison adds 1 for each pixel that differs. More than a quarter must: over
            // 4800 of the 19200.
            changed += p != b.pixel(x, y);
            coloured = coloured || qRed(p) != qGreen(p) || qGreen(p) != qBlue(p);
        }
    }
    QVERIFY2(changed > a.width() * a.height() / 4, qPrintable(QString::number(changed)));
    QVERIFY(coloured);
}

void TestAviMaker::generatedFile_data()
{
    QTest::addColumn<AviRecipe>("recipe");
    QTest::addColumn<QString>("videoCodec");  // as libavformat names it; empty: no video
    QTest::addColumn<QString>("tag");         // fourcc in the file; empty: not checked
    QTest::addColumn<QString>("audioCodec");
    QTest::addColumn<int>("keyframes");       // key packets; -1: every packet; -2: the encoder's choice

    QTest::newRow("mjpeg + pcm_s16le") << recipe("mjpeg", "pcm_s16le") << "mjpeg" << "MJPG" << "pcm_s16le" << -1;
    // Where a key count is given it follows the frame count: 5 for the default 50 frames, 3 for 30
    // and 2 for 20. Changing a row's frames means changing its count.
    QTest::newRow("mpeg4 + libmp3lame") << recipe("mpeg4", "libmp3lame") << "mpeg4" << "FMP4" << "mp3" << 5;
    QTest::newRow("mpeg4 XVID B-frames closed GOP")
        << with(recipe("mpeg4", "libmp3lame"), [](AviRecipe& s) { s.fourcc = "XVID"; s.bframes = 2; })
        << "mpeg4" << "XVID" << "mp3" << 5;
    QTest::newRow("mpeg4 DIVX B-frames open GOP")
        << with(recipe("mpeg4", "pcm_s16le"), [](AviRecipe& s) { s.fourcc = "DIVX"; s.bframes = 2; s.openGop = true; })
        << "mpeg4" << "DIVX" << "pcm_s16le" << 5;
    QTest::newRow("mpeg4 DX50") << with(recipe("mpeg4"), [](AviRecipe& s) { s.fourcc = "DX50"; })
                                << "mpeg4" << "DX50" << "" << 5;
    QTest::newRow("libxvid + adpcm_ms") << recipe("libxvid", "adpcm_ms") << "mpeg4" << "" << "adpcm_ms" << 5;
    QTest::newRow("libx264 B-frames + ac3")
        << with(recipe("libx264", "ac3"), [](AviRecipe& s) { s.bframes = 3; s.sampleRate = 48000; })
        << "h264" << "H264" << "ac3" << 5;
    QTest::newRow("libx264 no B-frames + pcm_u8")
        << with(recipe("libx264", "pcm_u8"), [](AviRecipe& s) { s.channels = 1; s.sampleRate = 22050; })
        << "h264" << "H264" << "pcm_u8" << 5;
    QTest::newRow("rawvideo + adpcm_ima_wav") << recipe("rawvideo", "adpcm_ima_wav") << "rawvideo" << "" << "adpcm_ima_wav" << -1;
    QTest::newRow("msvideo1") << recipe("msvideo1", "pcm_s16le") << "msvideo1" << "MSVC" << "pcm_s16le" << -2;
    QTest::newRow("cinepak") << with(recipe("cinepak"), [](AviRecipe& s) { s.frames = 20; })
                             << "cinepak" << "cvid" << "" << 2;
    QTest::newRow("dvvideo PAL")
        << with(recipe("dvvideo", "pcm_s16le"), [](AviRecipe& s) { s.width = 720; s.height = 576; s.frames = 10; s.sampleRate = 48000; })
        << "dvvideo" << "dvsd" << "pcm_s16le" << -1;
    QTest::newRow("huffyuv") << with(recipe("huffyuv"), [](AviRecipe& s) { s.frames = 20; })
                             << "huffyuv" << "HFYU" << "" << -1;
    // The list mixes single slots, a run of three and the very last slot. Of 50 slots 44 keep a
    // packet, and in this codec each packet is a key.
    QTest::newRow("mjpeg dropped slots")
        << with(recipe("mjpeg", "pcm_s16le"), [](AviRecipe& s) { s.droppedSlots = {1, 7, 8, 9, 30, 49}; })
        << "mjpeg" << "MJPG" << "pcm_s16le" << -1;
    QTest::newRow("mpeg4 dropped slots")
        << with(recipe("mpeg4"), [](AviRecipe& s) { s.droppedSlots = {5, 13, 14, 40}; })
        << "mpeg4" << "" << "" << -2;
    QTest::newRow("libxvid packed B-frames")
        << with(recipe("libxvid"), [](AviRecipe& s) { s.bframes = 2; })
        << "mpeg4" << "" << "" << 5;
    QTest::newRow("libxvid packed B-frames dropped slots")
        << with(recipe("libxvid", "libmp3lame"), [](AviRecipe& s) { s.bframes = 2; s.droppedSlots = {5, 13, 14, 40, 49}; })
        << "mpeg4" << "" << "mp3" << -2;
    QTest::newRow("mpeg4 B-frames open GOP dropped slots")
        << with(recipe("mpeg4"), [](AviRecipe& s) { s.bframes = 2; s.openGop = true; s.droppedSlots = {5, 13, 14, 40}; })
        << "mpeg4" << "" << "" << -2;
    QTest::newRow("libx264 B-frames dropped slots")
        << with(recipe("libx264"), [](AviRecipe& s) { s.bframes = 3; s.droppedSlots = {5, 13, 14, 40, 48, 49}; })
        << "h264" << "" << "" << -2;
    // The list is built from the recipe's own frame count, so it still fits if that count changes.
    QTest::newRow("mpeg2video B-frames every other slot empty, the last too")
        << with(recipe("mpeg2video"), [](AviRecipe& s) { s.bframes = 2; s.droppedSlots = everyOtherSlot(s.frames); })
        << "mpeg2video" << "" << "" << -2;
    // With slot 0 empty, the first decoded picture must be number 1 in slot 1; a reader that
    // counts packets instead of slots would be off from the start.
    QTest::newRow("mpeg4 B-frames empty first slot and a run")
        << with(recipe("mpeg4"), [](AviRecipe& s) { s.bframes = 2; s.droppedSlots = {0, 20, 21, 22, 23}; })
        << "mpeg4" << "" << "" << -2;
    QTest::newRow("libx264 B-frames every other slot empty")
        << with(recipe("libx264"), [](AviRecipe& s) { s.bframes = 3; s.droppedSlots = everyOtherSlot(s.frames); })
        << "h264" << "" << "" << -2;
    QTest::newRow("mpeg4 grain") << with(recipe("mpeg4"), [](AviRecipe& s) { s.texture = true; s.bframes = 2; s.frames = 30; })
                                 << "mpeg4" << "" << "" << 3;
    QTest::newRow("libx264 grain") << with(recipe("libx264"), [](AviRecipe& s) { s.texture = true; s.bframes = 3; s.frames = 30; })
                                   << "h264" << "" << "" << 3;
    QTest::newRow("mjpeg 30000/1001, 4:3 pixels")
        << with(recipe("mjpeg"), [](AviRecipe& s) { s.fpsNum = 30000; s.fpsDen = 1001; s.sampleAspectNum = 4; s.sampleAspectDen = 3; s.width = 176; s.height = 144; })
        << "mjpeg" << "" << "" << -1;
    // Without pictures the key count is not looked at. No length is set either, so the sound is
    // expected to last the 2 seconds used for sound-only files.
    QTest::newRow("sound only pcm") << recipe("", "pcm_s16le") << "" << "" << "pcm_s16le" << 0;
    QTest::newRow("sound only mp3, 1.5 s")
        << with(recipe("", "libmp3lame"), [](AviRecipe& s) { s.audioSeconds = 1.5; s.toneHz = 1000; })
        << "" << "" << "mp3" << 0;
}

void TestAviMaker::generatedFile()
{
    QFETCH(AviRecipe, recipe);
    QFETCH(QString, videoCodec);
    QFETCH(QString, tag);
    QFETCH(QString, audioCodec);
    QFETCH(int, keyframes);

    // A missing video encoder skips the row, but a missing audio encoder is not looked for and
    // fails it at makeAvi. Sound-only rows pass straight through.
    if (!recipe.videoCodec.isEmpty() && !haveEncoder(recipe.videoCodec))
        QSKIP("this FFmpeg has no such encoder");
    QTemporaryDir dir;
    const QString path = dir.filePath("fixture.avi");
    QString error;
    QVERIFY2(testavi::makeAvi(path, recipe, &error), qPrintable(error));

    const testavi::AviProbe probe = testavi::probeAvi(path);
    QVERIFY2(probe.ok, qPrintable(probe.error));
    // Compared even when the expected name is empty, so a stream that should not be there fails
    // the row as well.
    QCOMPARE(probe.videoCodec, videoCodec);
    QCOMPARE(probe.audioCodec, audioCodec);

    if (!videoCodec.isEmpty()) {
        if (!tag.isEmpty())
            QCOMPARE(probe.videoTag, tag);
        QCOMPARE(QSize(probe.width, probe.height), QSize(recipe.width, recipe.height));
        if (recipe.sampleAspectNum != recipe.sampleAspectDen)
            QCOMPARE(QPair(probe.sampleAspectNum, probe.sampleAspectDen), QPair(recipe.sampleAspectNum, recipe.sampleAspectDen));
        // Counts the list's entries, so a slot listed twice in a recipe would make this one too
        // low.
        const int real = recipe.frames - int(recipe.droppedSlots.size());
        // An empty slot keeps its place in the index but has no packet. With 6 of 50 slots
        // dropped, the index is 50 long and the packets number 44.
        QCOMPARE(probe.indexLength, qint64(recipe.frames));
        QCOMPARE(probe.videoPackets, real);
        if (keyframes != -2)
            QCOMPARE(probe.keyPackets, keyframes == -1 ? real : keyframes);
        if (recipe.bframes > 0)
            QVERIFY(probe.hasBFrames > 0);

        // A plain decode shows every slot but the dropped ones, in order, each picture carrying
        // its own number, which is also the slot of the non-empty chunk it belongs to.
        QList<int> expected, numbers, indices;
        for (int slot = 0; slot < recipe.frames; ++slot) {
            if (std::find(recipe.droppedSlots.begin(), recipe.droppedSlots.end(), slot) == recipe.droppedSlots.end())
                expected << slot;
        }
        for (const auto& picture : probe.pictures) {
            numbers << picture.number;
            indices << int(picture.slot);
        }
        // The two lists catch different faults: the painted numbers show which pictures came out
        // and in what order, the slots show where the file places them. A picture with the right
        // content one slot late would pass the first check and fail the second.
        QCOMPARE(numbers, expected);
        QCOMPARE(indices, expected);
    }

    if (!audioCodec.isEmpty()) {
        QCOMPARE(probe.audioSampleRate, recipe.sampleRate);
        QCOMPARE(probe.audioChannels, recipe.channels);
        // The expected length is the recipe's own if set (zero counts as set), else 2 seconds
        // without video, else the video's length: frames * fpsDen / fpsNum. That last includes
        // dropped slots, because they still take up time.
        const double seconds = recipe.audioSeconds >= 0 ? recipe.audioSeconds
                              : recipe.videoCodec.isEmpty() ? 2.0
                                                          : double(recipe.frames) * recipe.fpsDen / recipe.fpsNum;
        // Encoders pad to whole frames and add their start-up delay: allow a tenth of a second.
        QVERIFY2(std::abs(double(probe.audioSamples) / recipe.sampleRate - seconds) < 0.1,
                 qPrintable(QString::number(probe.audioSamples)));
        // Bounds on both sides, so a nearly silent track fails as well as one that is too loud.
        QVERIFY2(probe.audioPeak > 0.35 && probe.audioPeak < 0.7, qPrintable(QString::number(probe.audioPeak)));
        if (!videoCodec.isEmpty()) {
            // Sound and pictures of the same moment lie together in the file.
            const double firstHalf = double(probe.audioPacketsInFirstHalf) / probe.audioPackets;
            // Evenly interleaved sound has about half its packets in the first half. Sound written
            // entirely before or after the pictures would give a share near 1 or 0.
            QVERIFY2(firstHalf > 0.35 && firstHalf < 0.65, qPrintable(QString::number(firstHalf)));
        }
        // Start-up silence and padding lower the count a little; a wrong rate or a broken
        // resampler would miss by far more.
        QVERIFY2(std::abs(probe.audioToneHz - recipe.toneHz) < recipe.toneHz * 0.06,
                 qPrintable(QString::number(probe.audioToneHz)));
    }
}

void TestAviMaker::openGop_data()
{
    QTest::addColumn<bool>("open");
    QTest::newRow("open") << true;
    QTest::newRow("closed") << false;
}

void TestAviMaker::openGop()
{
    // In an open GOP the B-frames after a keyframe show frames before it, so decoding from that
    // keyframe first shows a later frame; a closed GOP starts with the keyframe's own frame.
    QFETCH(bool, open);
    QTemporaryDir dir;
    const QString path = dir.filePath("gop.avi");
    AviRecipe s = recipe("mpeg4");
    // B-frames are what make the two kinds of GOP differ; without them there would be nothing to
    // show before the keyframe in either row.
    s.bframes = 2;
    s.openGop = open;
    // 60 frames with a keyframe at least every 25 give more than one, and the test needs the
    // second: nothing comes before the first, so it cannot show the difference.
    s.frames = 60;
    s.gop = 25;
    QString error;
    QVERIFY2(testavi::makeAvi(path, s, &error), qPrintable(error));
    const testavi::AviProbe probe = testavi::probeAvi(path, false);
    QVERIFY2(probe.ok, qPrintable(probe.error));
    QVERIFY(probe.keySlots.size() >= 2);
    const qint64 key = probe.keySlots[1];
    const int first = testavi::firstNumberAfterSeek(path, key);
    // A frame's number is also its slot, so the two can be compared directly. For a key in slot
    // 25, a closed GOP must show 25 first, and an open one something later.
    if (open)
        QVERIFY2(first > key, qPrintable(QStringLiteral("key %1 first %2").arg(key).arg(first)));
    else
        QCOMPARE(first, int(key));
}

// The second column is a fragment the message must contain, so each row proves that the refusal
// came from the intended check. haveEncoder depends on the wording "no video encoder": changing it
// would turn skipped rows into failures.
void TestAviMaker::refusals_data()
{
    QTest::addColumn<AviRecipe>("recipe");
    QTest::addColumn<QString>("errorPart");

    QTest::newRow("no streams") << recipe("") << "neither";
    QTest::newRow("unknown video encoder") << recipe("no-such-codec") << "no video encoder";
    // The name belongs to a real encoder, but one for sound, so finding it by name is not enough.
    QTest::newRow("audio encoder as video") << recipe("pcm_s16le") << "no video encoder";
    QTest::newRow("unknown audio encoder") << recipe("mjpeg", "no-such-codec") << "no audio encoder";
    // Valid slots run from 0 to frames - 1, here 0 to 49; this row and the next lie just outside
    // either end.
    QTest::newRow("dropped slot before the start") << with(recipe("mjpeg"), [](AviRecipe& s) { s.droppedSlots = {-1}; }) << "dropped";
    QTest::newRow("dropped past the end") << with(recipe("mjpeg"), [](AviRecipe& s) { s.droppedSlots = {50}; }) << "dropped";
    QTest::newRow("DV at a non-PAL size") << recipe("dvvideo") << "video encoder";
    QTest::newRow("zero rate") << with(recipe("mjpeg"), [](AviRecipe& s) { s.fpsNum = 0; }) << "rate";
}

void TestAviMaker::refusals()
{
    QFETCH(AviRecipe, recipe);
    QFETCH(QString, errorPart);
    QTemporaryDir dir;
    QString error;
    QVERIFY(!testavi::makeAvi(dir.filePath("refused.avi"), recipe, &error));
    QVERIFY2(error.contains(errorPart), qPrintable(error));
}

void TestAviMaker::pathWithSpacesAndLetters()
{
    // Names that a URL parser would misread must still be plain files.
    QTemporaryDir dir;
    // The colon, "#" and "?" have meanings in a URL, the space is common in real names, and the
    // letters lie outside ASCII.
    const QString path = dir.filePath(QStringLiteral("film: æøå #1?.avi"));
    AviRecipe s = recipe("mjpeg");
    s.frames = 3;
    QString error;
    QVERIFY2(testavi::makeAvi(path, s, &error), qPrintable(error));
    // Looks for the file under the exact name, since a writer that cut the name at "#" or "?"
    // could report success with the file elsewhere.
    QVERIFY(QFileInfo(path).size() > 0);
    const testavi::AviProbe probe = testavi::probeAvi(path);
    QVERIFY2(probe.ok, qPrintable(probe.error));
    QCOMPARE(int(probe.pictures.size()), 3);
}

// Creates an application object without a GUI. QImage needs no display, so these tests run without
// one.
QTEST_GUILESS_MAIN(TestAviMaker)
#include "test_avimaker.moc"
