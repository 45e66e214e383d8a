/*
 * Demuxes an AVI file and decodes its streams into an AviProbe. probeAvi opens a Decoder per media
 * type, then passes each packet through Prober::feed, which runs the optional bitstream filter and
 * the decoder; picture() and sound() turn the frames that come out into results. Prober writes
 * straight into the caller's AviProbe and keeps resampler, scaler and tone state between frames,
 * so one Prober serves one pass through one file. After the last packet a null packet has to
 * follow, or pictures held back for reordering are lost.
 */
#include "AviProbe.h"

#include "AviLibav.h"
#include "AviMaker.h"
#include "ffmpeg/ImageBuffers.h"

#include <QImage>

#include <cmath>

namespace testavi {

namespace {

// An empty ctx and stream -1 mean that the file has no such stream; -1 matches no packet's
// stream_index, so the read loops need no extra test.
struct Decoder {
    CodecContextPtr ctx;
    BsfPtr unpack;  // MPEG-4 only: splits DivX-style packed B-frames, as a player must
    int stream = -1;
};

// Returns true with `d` untouched when no stream is found, so callers test d->ctx as well as the
// result. False comes with a text in `error`.
bool openDecoder(AVFormatContext* in, AVMediaType type, Decoder* d, QString* error)
{
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(in, type, -1, -1, &codec, 0);
    if (index < 0)
        return true;
    if (!codec) {
        *error = QStringLiteral("no decoder for stream %1").arg(index);
        return false;
    }
    d->ctx.reset(avcodec_alloc_context3(codec));
    if (avcodec_parameters_to_context(d->ctx.get(), in->streams[index]->codecpar) < 0) {
        *error = QStringLiteral("bad codec parameters");
        return false;
    }
    // With one thread the decoder adds no frame-threading delay, so pictures are held back only
    // for reordering.
    d->ctx->thread_count = 1;
    d->ctx->pkt_timebase = in->streams[index]->time_base;
    const int err = avcodec_open2(d->ctx.get(), codec, nullptr);
    if (err < 0) {
        *error = avErrorText(err);
        return false;
    }
    d->stream = index;
    if (codec->id != AV_CODEC_ID_MPEG4)
        return true;
    const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
    AVBSFContext* bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0) {
        *error = QStringLiteral("no mpeg4_unpack_bframes filter");
        return false;
    }
    // Owned from here on, so a failed init below still frees the filter. The input parameters and
    // time base must be in place before av_bsf_init reads them.
    d->unpack.reset(bsf);
    avcodec_parameters_copy(bsf->par_in, in->streams[index]->codecpar);
    bsf->time_base_in = in->streams[index]->time_base;
    if (av_bsf_init(bsf) < 0) {
        *error = QStringLiteral("mpeg4_unpack_bframes refused the stream");
        return false;
    }
    return true;
}

class Prober {
public:
    explicit Prober(AviProbe* r) : m_r(r), m_frame(av_frame_alloc()) {}

    // A plain decode from the start hands out every picture once, in the order they are
    // shown; the nth of them belongs to the nth non-empty chunk, whatever lies between.
    void picture(AVCodecContext* c)
    {
        // Chunks with dts 0, 1 and 3 (slot 2 empty) give m_packetSlots {0, 1, 3}, so the third
        // picture (n = 2) gets slot 3. A picture beyond the list takes the slot after the last
        // one.
        const std::size_t n = m_r->pictures.size();
        const std::int64_t slot = n < m_packetSlots.size() ? m_packetSlots[n] : m_lastSlot + 1;
        m_lastSlot = slot;
        m_r->hasBFrames = c->has_b_frames;
        m_r->pictures.push_back({slot, readFrameNumber(toImage())});
    }

    void sound(AVCodecContext* c)
    {
        // Made at the first frame, whose sample format it needs. Rate and layout stay the same;
        // only the format changes, to interleaved floats, so 1152 stereo samples fill 2304 floats.
        if (!m_swr) {
            SwrContext* swr = nullptr;
            if (swr_alloc_set_opts2(&swr, &c->ch_layout, AV_SAMPLE_FMT_FLT, c->sample_rate, &c->ch_layout,
                                    AVSampleFormat(m_frame->format), c->sample_rate, 0, nullptr) < 0)
                return;
            m_swr.reset(swr);
            if (swr_init(swr) < 0)
                return;
        }
        std::vector<float> out(size_t(m_frame->nb_samples) * c->ch_layout.nb_channels);
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        const int got = swr_convert(m_swr.get(), &dst, m_frame->nb_samples,
                                    const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
        if (got <= 0)
            return;
        m_r->audioSamples += got;
        const int channels = c->ch_layout.nb_channels;
        for (size_t i = 0; i < size_t(got) * channels; ++i)
            m_r->audioPeak = std::max(m_r->audioPeak, double(std::fabs(out[i])));
        // Rising crossings with hysteresis, so coding noise around zero does not count.
        for (int i = 0; i < got; ++i) {
            // Index i * channels picks the first channel. The samples -0.5, 0.05, 0.3, -0.05, 0.3
            // count one rise: the first 0.3 clears m_low, and -0.05 is not low enough to set it
            // again. Both m_low and m_rises outlive the frame, so a rise across two frames counts
            // too.
            const float v = out[size_t(i) * channels];
            if (v < -0.1f)
                m_low = true;
            if (v > 0.1f && m_low) {
                m_low = false;
                ++m_rises;
            }
        }
        // Worked out anew from the totals after each frame: 440 rises in 44100 samples at 44100 Hz
        // give 440.
        m_r->audioToneHz = double(m_rises) * c->sample_rate / double(m_r->audioSamples);
    }

    // Sends a packet (null: drain) through the decoder's filter, if any, then to the decoder.
    void feed(Decoder& d, AVPacket* pkt, bool video)
    {
        // Noted before the packet is sent, because picture() may run within this very call and
        // looks its slot up here.
        if (video && pkt && pkt->size > 0)
            m_packetSlots.push_back(pkt->dts);
        if (!d.unpack) {
            decode(d.ctx.get(), pkt, video);
            return;
        }
        // The filter takes over the packet's contents, so a caller must read dts and flags before
        // feed(). A null packet tells the filter that the input has ended.
        if (av_bsf_send_packet(d.unpack.get(), pkt) < 0)
            return;
        PacketPtr out(av_packet_alloc());
        int err = 0;
        while ((err = av_bsf_receive_packet(d.unpack.get(), out.get())) >= 0) {
            decode(d.ctx.get(), out.get(), video);
            av_packet_unref(out.get());
        }
        // Only a filter at its end drains the decoder; when it merely wants more input, the
        // decoder must stay open for the next packet.
        if (err == AVERROR_EOF)
            decode(d.ctx.get(), nullptr, video);
    }

private:
    // Sends a packet (null: drain) and handles every frame that comes out.
    void decode(AVCodecContext* c, const AVPacket* pkt, bool video)
    {
        // A packet the decoder refuses is skipped and reading goes on. A drain goes on to the loop
        // whatever the call returned, to fetch the remaining frames.
        if (avcodec_send_packet(c, pkt) < 0 && pkt)
            return;
        while (avcodec_receive_frame(c, m_frame.get()) >= 0) {
            if (video)
                picture(c);
            else
                sound(c);
            av_frame_unref(m_frame.get());
        }
    }

    QImage toImage()
    {
        const int w = m_frame->width, h = m_frame->height;
        bool aliasFull = false;
        const AVPixelFormat format = plainFormat(AVPixelFormat(m_frame->format), &aliasFull);
        const bool fullRange = aliasFull || m_frame->color_range == AVCOL_RANGE_JPEG;
        // sws_getCachedContext either returns the old context or frees it and makes a new one.
        // Hence release(): if m_sws still owned the old one, reset() would free it a second time.
        m_sws.reset(sws_getCachedContext(m_sws.release(), w, h, format, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR,
                                         nullptr, nullptr, nullptr));
        if (!m_sws)
            return {};
        const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
        // The output is full range RGB; brightness 0 and 1 << 16 (1.0 in 16.16 fixed point) for
        // contrast and saturation leave the picture unadjusted.
        sws_setColorspaceDetails(m_sws.get(), coefs, fullRange ? 1 : 0, coefs, 1, 0, 1 << 16, 1 << 16);
        QImage img = m_buffers->make(w, h);
        uint8_t* dst[1] = {img.bits()};
        const int stride[1] = {int(img.bytesPerLine())};
        sws_scale(m_sws.get(), m_frame->data, m_frame->linesize, 0, h, dst, stride);
        return img;
    }

    AviProbe* m_r;
    FramePtr m_frame;
    SwsPtr m_sws;
    SwrPtr m_swr;
    std::shared_ptr<media::ImageBuffers> m_buffers = media::ImageBuffers::create();
    // Starts at -1 so that a first picture without a noted packet gets slot 0.
    std::int64_t m_lastSlot = -1;
    std::vector<std::int64_t> m_packetSlots;  // dts of the picture packets, in file order
    bool m_low = false;
    std::int64_t m_rises = 0;
};

}  // namespace

// `ok` turns true only after the file was read to its end and the decoders were drained; an
// earlier return carries `error` and whatever was gathered until then.
AviProbe probeAvi(const QString& path, bool decodeVideo)
{
    AviProbe r;
    InputPtr in = openInput(path, &r.error);
    if (!in)
        return r;
    Decoder video, audio;
    if (!openDecoder(in.get(), AVMEDIA_TYPE_VIDEO, &video, &r.error)
        || !openDecoder(in.get(), AVMEDIA_TYPE_AUDIO, &audio, &r.error))
        return r;
    if (video.ctx) {
        const AVStream* st = in->streams[video.stream];
        r.videoCodec = QString::fromUtf8(avcodec_get_name(st->codecpar->codec_id));
        // The first character sits in the lowest byte: 0x47504A4D reads M, J, P, G.
        const uint32_t tag = st->codecpar->codec_tag;
        for (int i = 0; i < 4; ++i)
            r.videoTag += QChar(char((tag >> (8 * i)) & 0xff));
        r.width = st->codecpar->width;
        r.height = st->codecpar->height;
        r.sampleAspectNum = st->sample_aspect_ratio.num;
        r.sampleAspectDen = st->sample_aspect_ratio.den;
        r.indexLength = st->nb_frames;
    }
    if (audio.ctx) {
        r.audioCodec = QString::fromUtf8(avcodec_get_name(in->streams[audio.stream]->codecpar->codec_id));
        r.audioSampleRate = audio.ctx->sample_rate;
        r.audioChannels = audio.ctx->ch_layout.nb_channels;
    }

    Prober prober(&r);
    PacketPtr pkt(av_packet_alloc());
    int err = 0;
    while ((err = av_read_frame(in.get(), pkt.get())) >= 0) {
        if (pkt->stream_index == video.stream) {
            ++r.videoPackets;
            if (pkt->flags & AV_PKT_FLAG_KEY) {
                ++r.keyPackets;
                r.keySlots.push_back(pkt->dts);
            }
            if (decodeVideo)
                prober.feed(video, pkt.get(), true);
        } else if (pkt->stream_index == audio.stream) {
            ++r.audioPackets;
            // Integer half: with 25 slots the limit is 12, so audio packets count until the
            // twelfth video packet has been read.
            if (r.videoPackets < r.indexLength / 2)
                ++r.audioPacketsInFirstHalf;
            prober.feed(audio, pkt.get(), false);
        }
        av_packet_unref(pkt.get());
    }
    // Every negative result ends the loop, but only the end of the file is a success.
    if (err != AVERROR_EOF) {
        r.error = avErrorText(err);
        return r;
    }
    if (video.ctx && decodeVideo)
        prober.feed(video, nullptr, true);
    if (audio.ctx)
        prober.feed(audio, nullptr, false);
    r.ok = true;
    return r;
}

int firstNumberAfterSeek(const QString& path, std::int64_t keySlot)
{
    QString error;
    InputPtr in = openInput(path, &error);
    if (!in)
        return -1;
    Decoder video;
    if (!openDecoder(in.get(), AVMEDIA_TYPE_VIDEO, &video, &error) || !video.ctx)
        return -1;
    // Lands on the key packet at or before keySlot, which is in the stream's time base, as are the
    // dts values in AviProbe::keySlots.
    if (av_seek_frame(in.get(), video.stream, keySlot, AVSEEK_FLAG_BACKWARD) < 0)
        return -1;
    AviProbe r;
    Prober prober(&r);
    PacketPtr pkt(av_packet_alloc());
    // One packet may release several pictures; the loop then stops and front() is the first of
    // them.
    while (r.pictures.empty() && av_read_frame(in.get(), pkt.get()) >= 0) {
        if (pkt->stream_index == video.stream)
            prober.feed(video, pkt.get(), true);
        av_packet_unref(pkt.get());
    }
    // Near the end of the file the decoder may still hold its only pictures when the packets run
    // out.
    if (r.pictures.empty())
        prober.feed(video, nullptr, true);
    return r.pictures.empty() ? -1 : r.pictures.front().number;
}

}  // namespace testavi
