/*
 * Measures the CPU time of decoding a file's video and converting it to BGRA. The input is opened
 * with a read limit, the best video stream is chosen, and its packets go one by one to a decoder
 * object that converts and counts the pictures. The read limit is shared with a callback inside
 * the input context, so it must stay alive as long as that context. The clock starts before
 * opening, so probing the file is part of the figure.
 */
#include "DecodeFloor.h"

#include "AviLibav.h"
#include "CpuClock.h"
#include "ffmpeg/ZeroTail.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

using namespace testavi;

namespace {

// Open must succeed before feed is called. Both frames and the scaler are reused from picture to
// picture, so allocation does not weigh on the measurement.
class FloorDecoder {
public:
    FloorDecoder() : m_frame(av_frame_alloc()), m_bgra(av_frame_alloc()) {}

    bool open(AVFormatContext* in, int stream, QString* error)
    {
        const AVCodecParameters* par = in->streams[stream]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) {
            *error = QStringLiteral("no decoder");
            return false;
        }
        m_ctx.reset(avcodec_alloc_context3(codec));
        if (!m_ctx || avcodec_parameters_to_context(m_ctx.get(), par) < 0) {
            *error = QStringLiteral("bad codec parameters");
            return false;
        }
        // The thread count has an effect only when it is set before avcodec_open2.
        m_ctx->thread_count = 2;
        m_ctx->pkt_timebase = in->streams[stream]->time_base;
        const int err = avcodec_open2(m_ctx.get(), codec, nullptr);
        if (err < 0) {
            *error = avErrorText(err);
            return false;
        }
        return true;
    }

    // Sends a packet (null: drain) and converts every picture that comes out.
    void feed(const AVPacket* pkt)
    {
        // A packet the decoder refuses is skipped and decoding goes on with the next. For the null
        // packet the result is ignored, so the pictures still held back are fetched in any case.
        if (avcodec_send_packet(m_ctx.get(), pkt) < 0 && pkt)
            return;
        // Takes pictures until the decoder wants more input or is finished; both are negative
        // results. Emptying it each time leaves room for the next packet.
        while (avcodec_receive_frame(m_ctx.get(), m_frame.get()) >= 0) {
            convert();
            av_frame_unref(m_frame.get());
        }
    }

    long long pictures() const { return m_pictures; }

private:
    void convert()
    {
        const int w = m_frame->width, h = m_frame->height;
        // The target starts as 0x0, so the first picture allocates it, and so does a change of
        // size in mid-stream. The scaler is dropped as well because it was built for the old size.
        // Format, width and height have to be set before the buffer is requested.
        if (w != m_bgra->width || h != m_bgra->height) {
            m_sws.reset();
            av_frame_unref(m_bgra.get());
            m_bgra->format = AV_PIX_FMT_BGRA;
            m_bgra->width = w;
            m_bgra->height = h;
            if (av_frame_get_buffer(m_bgra.get(), 0) < 0)
                return;
        }
        bool fullRange = false;
        const AVPixelFormat format = plainFormat(AVPixelFormat(m_frame->format), &fullRange);
        fullRange = fullRange || m_frame->color_range == AVCOL_RANGE_JPEG;
        // The scaler depends on source format and range, so it is rebuilt only when one of them
        // changes.
        if (!m_sws || format != m_swsFormat || fullRange != m_swsFull) {
            m_sws.reset(sws_getContext(w, h, format, w, h, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!m_sws)
                return;
            const int* coefs = sws_getCoefficients(SWS_CS_DEFAULT);
            // The output is full range. Brightness is 0, and contrast and saturation are 1.0,
            // written as 1 << 16 in 16.16 fixed point.
            sws_setColorspaceDetails(m_sws.get(), coefs, fullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
            m_swsFormat = format;
            m_swsFull = fullRange;
        }
        sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, h, m_bgra->data, m_bgra->linesize);
        ++m_pictures;
    }

    CodecContextPtr m_ctx;
    FramePtr m_frame;
    FramePtr m_bgra;
    SwsPtr m_sws;
    AVPixelFormat m_swsFormat = AV_PIX_FMT_NONE;
    bool m_swsFull = false;
    long long m_pictures = 0;
};

// Where the engine stops reading the file: the floor stops there too, or a file that ends
// in gigabytes of zeros would measure FFmpeg's search through them, not decoding.
std::int64_t dataEnd(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    // If the size cannot be found the end is -1, which pastReadLimit treats as no limit.
    const std::int64_t end = size < 0 ? -1 : media::dataEndBeforeZeroTail(fd, size);
    ::close(fd);
    return end;
}

// Handed to libav as a raw pointer. The context in it is borrowed, not owned.
struct ReadLimit {
    AVFormatContext* context = nullptr;
    std::int64_t end = -1;
};

// Libav polls this during input and gives up when it returns 1. With an end of 1000, position 1000
// still passes and 1001 stops. The pb test is needed because the callback can run before the file
// is open.
int pastReadLimit(void* opaque)
{
    const auto* limit = static_cast<const ReadLimit*>(opaque);
    return limit->end >= 0 && limit->context && limit->context->pb && avio_tell(limit->context->pb) > limit->end ? 1 : 0;
}

InputPtr openBoundedInput(const QString& path, ReadLimit* limit, QString* error)
{
    limit->end = dataEnd(path);
    // Allocated by hand so that the callback is in place before the first read; the limit then
    // holds during opening too.
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        *error = QStringLiteral("out of memory");
        return {};
    }
    limit->context = raw;
    raw->interrupt_callback = {&pastReadLimit, limit};
    // The prefix keeps a file name containing a colon from being read as a protocol.
    const QByteArray url = "file:" + path.toUtf8();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int err = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        // A failed avformat_open_input has already freed the context, so the borrowed pointer must
        // go.
        limit->context = nullptr;
        *error = avErrorText(err);
        return {};
    }
    // Ownership passes here, and the early return below closes the input.
    InputPtr in(raw);
    const int info = avformat_find_stream_info(raw, nullptr);
    if (info < 0) {
        *error = avErrorText(info);
        return {};
    }
    return in;
}

}  // namespace

FloorResult measureDecodeFloor(const QString& path)
{
    FloorResult result;
    const double start = processCpuSeconds();
    ReadLimit limit;
    InputPtr in = openBoundedInput(path, &limit, &result.error);
    if (!in)
        return result;
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Leaves both the time and the error empty: a file without video is not a failure.
    if (stream < 0)
        return result;
    for (unsigned i = 0; i < in->nb_streams; ++i)
        in->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    FloorDecoder decoder;
    if (!decoder.open(in.get(), stream, &result.error))
        return result;
    PacketPtr pkt(av_packet_alloc());
    // End of file, a read error and the read limit all end the loop alike, and what was decoded
    // until then counts.
    while (av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == stream)
            decoder.feed(pkt.get());
        av_packet_unref(pkt.get());
    }
    // Pictures delayed by reordering or threading come out only now, so this precedes reading the
    // clock.
    decoder.feed(nullptr);
    result.cpuSeconds = processCpuSeconds() - start;
    result.pictures = decoder.pictures();
    return result;
}

}  // namespace bench
