// Colour conversion of decoded pictures: the matrix the file names, else BT.709 for HD and
// BT.601 below, full range only for JPEG-range input. Each row builds a flat picture of a
// known colour coded the way the row says and checks that the converted RGB is that colour
// (the wrong matrix is off by about 20 levels in green for this colour). Rows with a window
// height take the shrinking path, which scales the YUV planes before converting them.
#include "ffmpeg/PictureConverter.h"

#include <QtTest>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace {

// The weights of red and blue in luma, from which the rest of the matrix follows: green has what
// remains up to 1. With full set, luma spans 0 to 255; otherwise it spans 16 to 235 and chroma 16
// to 240.
struct Coding {
    double kr;
    double kb;
    bool full;
};

constexpr Coding kBt601{0.299, 0.114, false};
constexpr Coding kBt709{0.2126, 0.0722, false};
constexpr Coding kBt601Full{0.299, 0.114, true};

// Codes one RGB colour by hand, independently of the converter under test, and fills the planes
// with it. The format must be planar YUV with 8-bit samples and three planes, as the writes below
// assume. It sets no colour tags, and returns null when the frame cannot be made.
media::FramePtr flatFrame(int width, int height, AVPixelFormat format, QRgb colour, Coding coding)
{
    media::FramePtr frame = media::makeFrame(width, height, format);
    if (!frame)
        return nullptr;
    const double r = qRed(colour) / 255.0, g = qGreen(colour) / 255.0, b = qBlue(colour) / 255.0;
    const double y = coding.kr * r + (1 - coding.kr - coding.kb) * g + coding.kb * b;
    const double pb = (b - y) / (2 * (1 - coding.kb));
    const double pr = (r - y) / (2 * (1 - coding.kr));
    // For the colour 200, 50, 100, limited BT.601 gives Y 102, Cb 128 and Cr 190. BT.709 gives 89,
    // 135 and 192, and full-range BT.601 gives 101, 128 and 199.
    const int Y = int(std::lround(coding.full ? 255 * y : 16 + 219 * y));
    const int Cb = int(std::lround(128 + (coding.full ? 255 : 224) * pb));
    const int Cr = int(std::lround(128 + (coding.full ? 255 : 224) * pr));
    for (int row = 0; row < height; ++row)
        std::memset(frame->data[0] + row * frame->linesize[0], Y, size_t(width));
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // Chroma sizes round up, so an odd last column or row of luma still has a chroma sample.
    const int chromaWidth = AV_CEIL_RSHIFT(width, desc->log2_chroma_w);
    for (int row = 0; row < AV_CEIL_RSHIFT(height, desc->log2_chroma_h); ++row) {
        std::memset(frame->data[1] + row * frame->linesize[1], Cb, size_t(chromaWidth));
        std::memset(frame->data[2] + row * frame->linesize[2], Cr, size_t(chromaWidth));
    }
    return frame;
}

// Every byte of every plane (and the palette) from a fixed pseudo-random sequence, so that any
// difference in scaling or matrix shows in the pixels.
media::FramePtr noiseFrame(int width, int height, AVPixelFormat format)
{
    media::FramePtr frame = media::makeFrame(width, height, format);
    if (!frame)
        return nullptr;
    // The fixed seed gives the same bytes on every run, so a failing row can be reproduced.
    std::uint32_t state = 12345;
    // Goes by the buffers and their sizes rather than by rows, so the padding at the end of rows
    // gets noise too.
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && frame->buf[plane]; ++plane) {
        for (std::size_t i = 0; i < frame->buf[plane]->size; ++i) {
            state = state * 1664525u + 1013904223u;
            // Takes the top byte of the state, because the low bits of such a generator repeat
            // after very few steps.
            frame->buf[plane]->data[i] = std::uint8_t(state >> 24);
        }
    }
    return frame;
}

}  // namespace

class PictureConverterTest : public QObject {
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // The FFmpeg enums travel as plain ints and are cast back in colours().
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("colourspace");
        QTest::addColumn<int>("range");
        QTest::addColumn<double>("kr");
        QTest::addColumn<double>("kb");
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("windowHeight");
        QTest::addColumn<QSize>("expected");
        // A window height left at 0 means no shrinking, and an expected size left out stands for
        // the frame's own size.
        auto row = [](const char* name, int w, int h, AVPixelFormat f, AVColorSpace cs, AVColorRange range, Coding c,
                      int windowHeight = 0, QSize expected = {}) {
            QTest::newRow(name) << w << h << int(f) << int(cs) << int(range) << c.kr << c.kb << c.full << windowHeight
                                << (expected.isValid() ? expected : QSize(w, h));
        };
        row("SD untagged: BT.601", 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, kBt601);
        row("PAL untagged: BT.601", 720, 576, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, kBt601);
        row("720p untagged: BT.709", 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, kBt709);
        // Only two lines over the 576 of the PAL row and narrower than 1280, yet BT.709 is
        // expected.
        row("taller than PAL untagged: BT.709", 1024, 578, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, kBt709);
        // This row and the next set the tag against what the size alone would suggest, so a
        // converter that ignored the tag would fail both.
        row("SD tagged BT.709", 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, kBt709);
        row("HD tagged BT.601", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, kBt601);
        // Here only the pixel format tells of the full range, as the range tag is unspecified. The
        // next row is the reverse: an ordinary format with a full-range tag.
        row("JPEG format: full range", 640, 480, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, kBt601Full);
        row("tagged full range", 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, kBt601Full);
        // 854 is 53 × 16 + 6, so the last six columns lie beyond the whole blocks of 16. The check
        // of the bottom right pixel reaches them.
        row("width not a multiple of 16", 854, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, kBt601);
        // The width follows the height: 1920 × 518 / 1080 = 920.9, rounded to 921.
        row("HD shrunk to an odd size", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, kBt709,
            518, QSize(921, 518));
        row("JPEG format shrunk", 640, 480, AV_PIX_FMT_YUVJ420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED,
            kBt601Full, 301, QSize(401, 301));
        row("tagged full range shrunk", 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, kBt601Full,
            240, QSize(320, 240));
        // 720 × 333 / 576 = 416.25 gives 416. The stored size alone counts here, with no pixel
        // aspect applied.
        row("4:2:2 shrunk", 720, 576, AV_PIX_FMT_YUV422P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, kBt601, 333,
            QSize(416, 333));
        // Pictures are not enlarged: with 600 lines of window for 240 of picture, the expected
        // size stays 320×240.
        row("window taller than the picture", 320, 240, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG,
            kBt601, 600);
    }

    void colours()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(int, colourspace);
        QFETCH(int, range);
        QFETCH(double, kr);
        QFETCH(double, kb);
        QFETCH(bool, full);
        QFETCH(int, windowHeight);
        QFETCH(QSize, expected);
        const QRgb truth = qRgb(200, 50, 100);
        media::FramePtr frame = flatFrame(width, height, AVPixelFormat(format), truth, Coding{kr, kb, full});
        QVERIFY(frame);
        // The tags are set apart from the coding used to fill the frame, so an untagged row tests
        // the converter's own choice of matrix.
        frame->colorspace = AVColorSpace(colourspace);
        frame->color_range = AVColorRange(range);
        media::PictureConverter converter;
        const QImage picture = converter.convert(frame.get(), windowHeight);
        QCOMPARE(picture.size(), expected);
        QCOMPARE(picture.format(), QImage::Format_RGB32);
        // The centre, and the last pixel of the last row: every column is converted.
        for (const QPoint at : {QPoint(expected.width() / 2, expected.height() / 2),
                                QPoint(expected.width() - 1, expected.height() - 1)}) {
            const QRgb got = picture.pixel(at);
            const QString message = QString("got %1,%2,%3 at %4,%5")
                                        .arg(qRed(got))
                                        .arg(qGreen(got))
                                        .arg(qBlue(got))
                                        .arg(at.x())
                                        .arg(at.y());
            // Rounding Y, Cb and Cr to whole levels costs a little accuracy. Limited BT.601's 102,
            // 128, 190 comes back as about 199, 50, 100, so three levels are ample for a correct
            // conversion.
            QVERIFY2(qAbs(qRed(got) - 200) <= 3 && qAbs(qGreen(got) - 50) <= 3 && qAbs(qBlue(got) - 100) <= 3,
                     qPrintable(message));
            QCOMPARE(qAlpha(got), 255);
        }
    }

    // The same converter serves pictures of changing size and coding in turn.
    void reusedAcrossChanges()
    {
        media::PictureConverter converter;
        const QRgb truth = qRgb(200, 50, 100);
        // The second round adds the change from SD back to HD, which a single round would not
        // reach.
        for (int round = 0; round < 2; ++round) {
            media::FramePtr hd = flatFrame(1280, 720, AV_PIX_FMT_YUV420P, truth, kBt709);
            media::FramePtr sd = flatFrame(320, 240, AV_PIX_FMT_YUV420P, truth, kBt601);
            for (const AVFrame* frame : {hd.get(), sd.get()}) {
                const QImage picture = converter.convert(frame);
                const QRgb got = picture.pixel(picture.width() / 2, picture.height() / 2);
                // Green shows a wrong matrix most clearly: the HD coding 89, 135, 192 read as
                // BT.601 gives a green of about 30 instead of 50.
                QVERIFY(qAbs(qGreen(got) - 50) <= 3);
            }
        }
        // A null frame gives a null image, even from a converter that has already been used.
        QVERIFY(converter.convert(nullptr).isNull());
    }

    // A full-range picture shown as a still at its own size, then played and prepared at
    // window heights that change: every conversion keeps the full range. A scaler made anew
    // for another size must get the colour set-up again, whatever its address.
    void fullRangeKeptAcrossSizes()
    {
        media::PictureConverter converter;
        const QRgb truth = qRgb(200, 50, 100);
        media::FramePtr frame = flatFrame(640, 480, AV_PIX_FMT_YUVJ422P, truth, kBt601Full);
        QVERIFY(frame);
        for (int round = 0; round < 20; ++round) {
            // The zeros switch between full size and shrunk, while 240 to 360 goes straight from
            // one shrunk size to another. 479 is a single line less than the picture. If the full
            // range were lost, 101, 128, 199 would come out as about 212, 41, 99, outside the
            // tolerance.
            for (const int windowHeight : {0, 301, 0, 240, 360, 0, 479}) {
                const QImage picture = converter.convert(frame.get(), windowHeight);
                QVERIFY(!picture.isNull());
                const QRgb got = picture.pixel(picture.width() / 2, picture.height() / 2);
                QVERIFY2(qAbs(qRed(got) - 200) <= 3 && qAbs(qGreen(got) - 50) <= 3 && qAbs(qBlue(got) - 100) <= 3,
                         qPrintable(QString("round %1, height %2: got %3,%4,%5")
                                        .arg(round)
                                        .arg(windowHeight)
                                        .arg(qRed(got))
                                        .arg(qGreen(got))
                                        .arg(qBlue(got))));
            }
        }
    }

    // A picture kept for later (prepared pictures) and converted when shown gives the very
    // pixels of converting it at once, in a third of the memory where it is shrunk.
    void keptConvertsAlike_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("colourspace");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("windowHeight");
        auto row = [](const char* name, int w, int h, AVPixelFormat f, AVColorSpace cs, AVColorRange range, int windowHeight) {
            QTest::newRow(name) << w << h << int(f) << int(cs) << int(range) << windowHeight;
        };
        // Shrunk to 450 lines the picture is 800×450, a size that untagged would suggest BT.601.
        // The matrix must still be the one chosen for the 1080-line original, so that choice has
        // to survive the keeping.
        row("HD untagged shrunk", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 450);
        row("HD tagged BT.601 shrunk", 1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG, 518);
        row("SD untagged shrunk", 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 301);
        row("JPEG format shrunk", 640, 480, AV_PIX_FMT_YUVJ422P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 240);
        row("tagged full range shrunk", 640, 480, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT470BG, AVCOL_RANGE_JPEG, 333);
        row("4:4:4 shrunk", 720, 576, AV_PIX_FMT_YUV444P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 333);
        // A window exactly as tall as the picture does not shrink it, so this row skips the memory
        // check below.
        row("HD not shrunk", 1280, 720, AV_PIX_FMT_YUV420P, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_MPEG, 720);
        // The last three rows are not YUV, so they cover keeping and converting pictures that have
        // no separate luma and chroma planes.
        row("RGB shrunk", 640, 480, AV_PIX_FMT_BGR24, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 240);
        row("RGB 5:5:5 not shrunk", 320, 240, AV_PIX_FMT_RGB555LE, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 600);
        row("palette shrunk", 320, 240, AV_PIX_FMT_PAL8, AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, 120);
    }

    void keptConvertsAlike()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, format);
        QFETCH(int, colourspace);
        QFETCH(int, range);
        QFETCH(int, windowHeight);
        media::FramePtr frame = noiseFrame(width, height, AVPixelFormat(format));
        QVERIFY(frame);
        frame->colorspace = AVColorSpace(colourspace);
        frame->color_range = AVColorRange(range);
        media::PictureConverter atOnce;
        const QImage expected = atOnce.convert(frame.get(), windowHeight);
        QVERIFY(!expected.isNull());
        // The keeping converter is not the showing one, as in the engine.
        media::PictureConverter keeper;
        // With two converters, nothing that keep() leaves behind in the first can help the second.
        // Whatever the conversion needs must travel in the kept frame.
        media::PictureConverter shower;
        const media::FramePtr kept = keeper.keep(frame.get(), windowHeight);
        QVERIFY(kept);
        // The memory check applies to shrunk YUV only. RGB formats are excluded by their flag, and
        // the palette format by having a single component.
        if (windowHeight < height && av_pix_fmt_desc_get(AVPixelFormat(format))->nb_components >= 3
            && !(av_pix_fmt_desc_get(AVPixelFormat(format))->flags & AV_PIX_FMT_FLAG_RGB)) {
            // Measures the luma plane against half the RGB image. In the 450-line row that is
            // about 360,000 bytes against a limit of 720,000, while luma kept at 1920×1080 would
            // take over two million.
            const std::size_t keptBytes = std::size_t(kept->linesize[0]) * std::size_t(kept->height);
            QVERIFY2(keptBytes < std::size_t(expected.sizeInBytes()) / 2, qPrintable(QString::number(keptBytes)));
        }
        frame.reset();  // a kept picture does not depend on the decoder's
        // The kept frame is converted with the same window height and must not be shrunk a second
        // time.
        const QImage shown = shower.convert(kept.get(), windowHeight);
        QCOMPARE(shown.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y) {
            // Compares row by row and only the four bytes of each visible pixel, because rows may
            // end in padding whose content does not matter.
            if (std::memcmp(shown.constScanLine(y), expected.constScanLine(y), std::size_t(expected.width()) * 4) != 0)
                QFAIL(qPrintable(QString("row %1 differs").arg(y)));
        }
    }
};

QTEST_MAIN(PictureConverterTest)
#include "test_picture_converter.moc"
