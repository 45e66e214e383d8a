// The real engine on the real-world samples in ../shared/fixtures (skipped when the folder
// is absent): each opens with a sensible device (or is refused with a sensible text), and a
// seek to a frame shows the same picture as a plain sequential decode up to that frame.
#include "EngineTestKit.h"
#include "ffmpeg/PictureConverter.h"
#include "TestEnv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QtTest>

#include <map>
#include <set>

using namespace enginetest;

namespace {

// Every picture of the file in decode-and-output order, one decoder thread, no seeking;
// keyed by its frame slot.
struct Reference {
    // Set once a video stream is found, so a file that fails to open and a file with sound alone
    // both leave it false.
    bool hasVideo = false;
    // Ordered by slot, because referenceAt searches it for the last picture at or before a slot
    // and the test reads the highest slot from its end. Slots without a picture of their own are
    // simply absent.
    std::map<std::int64_t, QImage> pictures;
    // Slots of the packets flagged as key, counted from the same base as the pictures. The test
    // seeks to each of them and to both neighbours.
    std::set<std::int64_t> keySlots;
};

// Pictures are converted no taller than `maxHeight` (0: their own size), as the device
// converts them for a window of that height.
Reference decodeSequentially(const QString& path, int maxHeight = 0)
{
    Reference out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        avformat_close_input(&format);
        return out;
    }
    out.hasVideo = true;
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, stream->codecpar);
    // Has to be set before avcodec_open2, which sets up the decoder's threading.
    decoder->thread_count = 1;
    avcodec_open2(decoder, codec, nullptr);
    // Packed MPEG-4 streams can carry two pictures in one packet, and the filter splits them.
    // Other codecs go through the "null" filter, which passes packets on unchanged, so one loop
    // serves both cases.
    const AVBitStreamFilter* filter = av_bsf_get_by_name(
        stream->codecpar->codec_id == AV_CODEC_ID_MPEG4 ? "mpeg4_unpack_bframes" : "null");
    AVBSFContext* bsf = nullptr;
    av_bsf_alloc(filter, &bsf);
    // The input parameters and time base must be in place before av_bsf_init, which reads them.
    avcodec_parameters_copy(bsf->par_in, stream->codecpar);
    bsf->time_base_in = stream->time_base;
    av_bsf_init(bsf);
    // The first index entry's timestamp is subtracted everywhere, so that slots count from 0 even
    // when the stream's own timestamps do not.
    const std::int64_t base =
        avformat_index_get_entries_count(stream) > 0 ? avformat_index_get_entry(stream, 0)->timestamp : 0;

    media::PictureConverter converter;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::int64_t last = -1;
    std::int64_t lastDts = -1;
    auto receive = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            // A decoder that reorders gives a picture out has_b_frames packets late, so that delay
            // is taken off the dts. With base 0 and has_b_frames 1, a frame with pkt_dts 5 lands
            // in slot 4. Frames without a dts, such as those drained at the end, follow the
            // previous one: after slot 148 comes 149.
            std::int64_t slot = frame->pkt_dts != AV_NOPTS_VALUE ? frame->pkt_dts - decoder->has_b_frames - base
                                                                  : last + 1;
            // With no earlier slot to count on from, the place comes from the last packet's dts. A
            // single packet with dts 0 and has_b_frames 1 gives 0 + 1 - 1 = slot 0.
            if (frame->pkt_dts == AV_NOPTS_VALUE && last < 0)
                slot = lastDts + 1 - decoder->has_b_frames - base;
            last = slot;
            out.pictures[slot] = converter.convert(frame, maxHeight);
            av_frame_unref(frame);
        }
    };
    // One packet in can mean none or several out, hence the loop. Pictures are fetched after each
    // send so that the decoder has room for the next packet, and the dts is noted before the unref
    // clears it.
    auto sendFiltered = [&] {
        while (av_bsf_receive_packet(bsf, packet) == 0) {
            if (packet->dts != AV_NOPTS_VALUE)
                lastDts = packet->dts;
            avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            receive();
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index != index) {
            av_packet_unref(packet);
            continue;
        }
        // Read before the packet goes to the filter, which takes over its contents and leaves it
        // blank.
        if (packet->flags & AV_PKT_FLAG_KEY)
            out.keySlots.insert(packet->dts - base);
        av_bsf_send_packet(bsf, packet);
        sendFiltered();
    }
    // Draining runs in stream order: the null packet ends the filter, its leftovers go to the
    // decoder, and only then is the decoder ended, since it accepts no packets after that.
    av_bsf_send_packet(bsf, nullptr);
    sendFiltered();
    avcodec_send_packet(decoder, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    av_bsf_free(&bsf);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return out;
}

// The picture a slot shows: its own, or the last one before it.
QImage referenceAt(const Reference& reference, std::int64_t slot)
{
    // Finds the first picture past the slot and steps back one. With pictures at 0, 1 and 3, slot
    // 2 finds 3 and returns 1. A slot before the first picture gets that first one, and an empty
    // reference gives a null image.
    auto it = reference.pictures.upper_bound(slot);
    if (it == reference.pictures.begin())
        return it == reference.pictures.end() ? QImage() : it->second;
    return std::prev(it)->second;
}

// Mean absolute difference per colour channel, from 0 for equal pictures to 255. Alpha is ignored,
// and the rows are read as 32-bit pixels.
double meanDifference(const QImage& a, const QImage& b)
{
    // Pictures that cannot be compared get a value far above the limit, so a missing or wrongly
    // sized picture fails the test instead of passing as equal.
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            sum += qAbs(qRed(pa[x]) - qRed(pb[x])) + qAbs(qGreen(pa[x]) - qGreen(pb[x])) + qAbs(qBlue(pa[x]) - qBlue(pb[x]));
    }
    return sum / (3.0 * a.width() * a.height());
}

}  // namespace

class EngineFixturesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { probe::setSilent(true); }

    void sameAsSequential_data()
    {
        QTest::addColumn<QString>("path");
        if (!testenv::haveSharedFixtures())
            return;
        const QDir dir(testenv::sharedFixtures());
        for (const QString& name : dir.entryList({"*.avi", "*.AVI"}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }

    void sameAsSequential()
    {
        // Comes before QFETCH, because without the folder the data function adds no rows to fetch
        // from.
        if (!testenv::haveSharedFixtures())
            QSKIP("no shared fixtures here");
        QFETCH(QString, path);
        MCIDEVICEID id = 0;
        const MCIERROR opened = openFile(path, &id);
        // A refusal fails the row in either case; the text is checked first so that the failure
        // can quote it.
        if (opened != MCIERR_NO_ERROR) {
            const auto text = layer().errorText(opened);
            QVERIFY(text && !text->empty());
            QFAIL(qPrintable(QString("refused: %1").arg(QString::fromStdString(*text))));
        }
        Reference reference = decodeSequentially(path);
        const bool video = capability(id, MCI_GETDEVCAPS_HAS_VIDEO) == 1;
        QCOMPARE(video, reference.hasVideo);
        const std::int64_t length = status(id, MCI_STATUS_LENGTH);
        QVERIFY(length > 0);
        if (!video) {
            QCOMPARE(capability(id, MCI_GETDEVCAPS_DEVICE_TYPE), MCI_DEVTYPE_WAVEFORM_AUDIO);
            QCOMPARE(status(id, MCI_STATUS_TIME_FORMAT), MCI_FORMAT_MILLISECONDS);
            QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
            return;
        }
        QCOMPARE(capability(id, MCI_GETDEVCAPS_DEVICE_TYPE), MCI_DEVTYPE_DIGITAL_VIDEO);
        QVERIFY(!reference.pictures.empty());
        // Every decodable picture lies within the length.
        QVERIFY2(reference.pictures.rbegin()->first < length,
                 qPrintable(QString("last picture %1, length %2").arg(reference.pictures.rbegin()->first).arg(length)));

        // The set merges duplicates, and values outside the length are skipped in the loop. A key
        // at slot 12 adds 11, 12 and 13, which covers the end of one group of pictures and the
        // start of the next.
        std::set<std::int64_t> targets = {0, 1, length / 3, length / 2, length - 2, length - 1};
        for (std::int64_t key : reference.keySlots)
            for (std::int64_t t : {key - 1, key, key + 1})
                targets.insert(t);
        // The shown height is known only after the first seek. If it differs from the reference's,
        // the file is decoded once more at that height, and the remaining targets use the new
        // reference.
        bool atShownHeight = false;
        for (std::int64_t target : targets) {
            if (target < 0 || target >= length)
                continue;
            QCOMPARE(layer().seek(id, MCI_WAIT | MCI_TO, nullptr, std::uint32_t(target)), MCIERR_NO_ERROR);
            QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(target));
            // A window smaller than the pictures shows them converted at its height.
            if (!atShownHeight) {
                atShownHeight = true;
                const int shownHeight = probe::shownPicture(id).height();
                if (shownHeight != referenceAt(reference, target).height())
                    reference = decodeSequentially(path, shownHeight);
            }
            const double difference = meanDifference(probe::shownPicture(id), referenceAt(reference, target));
            QVERIFY2(difference < 1.0, qPrintable(QString("slot %1 differs by %2").arg(target).arg(difference)));
        }
        // The end position is one past the last slot, yet the last picture stays shown: with a
        // length of 150, the position is 150 and the picture is that of slot 149.
        QCOMPARE(layer().seek(id, MCI_WAIT | MCI_SEEK_TO_END, nullptr, 0), MCIERR_NO_ERROR);
        QCOMPARE(status(id, MCI_STATUS_POSITION), std::uint32_t(length));
        QVERIFY(meanDifference(probe::shownPicture(id), referenceAt(reference, length - 1)) < 1.0);
        QCOMPARE(layer().close(id, MCI_WAIT, nullptr), MCIERR_NO_ERROR);
    }
};

QTEST_MAIN(EngineFixturesTest)
#include "test_engine_fixtures.moc"
