#include "AviMaker.h"

#include "AviLibav.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace testavi {

namespace {

// Where a step of the generator failed, for the caller's error text.
struct Failure {
    QString text;
};

int check(int err, const char* what)
{
    if (err < 0)
        throw Failure{QStringLiteral("%1: %2").arg(QString::fromUtf8(what), avErrorText(err))};
    return err;
}

// Packed RGB formats Qt converts to itself, exactly and without swscale's chroma warnings.
QImage::Format qtFormat(AVPixelFormat f)
{
    static constexpr std::pair<AVPixelFormat, QImage::Format> formats[] = {
        {AV_PIX_FMT_BGR24, QImage::Format_BGR888},
        {AV_PIX_FMT_RGB24, QImage::Format_RGB888},
        {AV_PIX_FMT_RGB555LE, QImage::Format_RGB555},
        {AV_PIX_FMT_BGRA, QImage::Format_ARGB32},
    };
    for (const auto& [av, qt] : formats) {
        if (f == av)
            return qt;
    }
    return QImage::Format_Invalid;
}

AVPixelFormat videoFormat(const AVCodec* codec)
{
    if (codec->id == AV_CODEC_ID_RAWVIDEO)
        return AV_PIX_FMT_BGR24;
    if (codec->id == AV_CODEC_ID_DVVIDEO)
        return AV_PIX_FMT_YUV420P;  // PAL DV25; the list starts with DVCPRO's 4:1:1
    if (!codec->pix_fmts)
        return AV_PIX_FMT_YUV420P;
    return codec->pix_fmts[0];
}

// The muxer writer: both encoders feed one interleaving output.
class Writer {
public:
    Writer(const QString& path, const AviRecipe& recipe) : m_recipe(recipe)
    {
        AVFormatContext* raw = nullptr;
        check(avformat_alloc_output_context2(&raw, nullptr, "avi", nullptr), "avi muxer");
        m_out.reset(raw);
        m_path = "file:" + path.toUtf8();
        m_packet.reset(av_packet_alloc());
    }

    void addVideo()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(m_recipe.videoCodec.toUtf8().constData());
        if (!codec || codec->type != AVMEDIA_TYPE_VIDEO)
            throw Failure{QStringLiteral("no video encoder \"%1\"").arg(m_recipe.videoCodec)};
        if (m_recipe.width < 16 || m_recipe.height < 16 || m_recipe.fpsNum <= 0 || m_recipe.fpsDen <= 0 || m_recipe.frames < 0)
            throw Failure{QStringLiteral("bad picture size, rate or frame count")};
        m_video.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = m_video.get();
        c->width = m_recipe.width;
        c->height = m_recipe.height;
        c->time_base = AVRational{m_recipe.fpsDen, m_recipe.fpsNum};
        c->framerate = AVRational{m_recipe.fpsNum, m_recipe.fpsDen};
        c->pix_fmt = videoFormat(codec);
        c->gop_size = std::max(1, m_recipe.gop);
        c->max_b_frames = std::max(0, m_recipe.bframes);
        c->sample_aspect_ratio = AVRational{m_recipe.sampleAspectNum, m_recipe.sampleAspectDen};
        c->thread_count = c->width * c->height > 640 * 480 ? 2 : 1;
        bool fullRange = false;
        plainFormat(c->pix_fmt, &fullRange);
        if (fullRange)
            c->color_range = AVCOL_RANGE_JPEG;

        const QString name = m_recipe.videoCodec;
        if (m_recipe.videoBitRate > 0) {
            c->bit_rate = m_recipe.videoBitRate;
            c->rc_max_rate = 2 * int64_t(m_recipe.videoBitRate);
            c->rc_buffer_size = 2 * m_recipe.videoBitRate;
        } else if (name == "mpeg4" || name == "mjpeg" || name == "libxvid") {
            // A fixed quantiser keeps tiny pictures readable without tuning a bit rate.
            c->flags |= AV_CODEC_FLAG_QSCALE;
            c->global_quality = FF_QP2LAMBDA * 3;
        }
        if (name == "mpeg4" && c->max_b_frames > 0 && !m_recipe.openGop) {
            c->flags |= AV_CODEC_FLAG_CLOSED_GOP;
            // The encoder refuses closed GOPs while it may insert keyframes at scene changes.
            av_opt_set_int(c->priv_data, "sc_threshold", 1000000000, 0);
        }
        if (name == "libx264") {
            av_opt_set(c->priv_data, "preset", c->width * c->height > 640 * 480 ? "faster" : "medium", 0);
            // Keyframes exactly where asked, so seek tests know the GOP layout; B-frames always
            // where asked (x264 would otherwise leave them out of simple generated pictures).
            av_opt_set(c->priv_data, "x264-params", "scenecut=0:log=-1:b-adapt=0", 0);
        }
        if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, codec, nullptr), "video encoder");

        m_videoStream = avformat_new_stream(m_out.get(), nullptr);
        if (!m_videoStream)
            throw Failure{QStringLiteral("no memory for a stream")};
        m_videoStream->time_base = c->time_base;
        m_videoStream->avg_frame_rate = c->framerate;
        m_videoStream->sample_aspect_ratio = c->sample_aspect_ratio;
        check(avcodec_parameters_from_context(m_videoStream->codecpar, c), "video parameters");
        if (!m_recipe.fourcc.isEmpty()) {
            const QByteArray t = m_recipe.fourcc.toLatin1().leftJustified(4, ' ', true);
            m_videoStream->codecpar->codec_tag = MKTAG(t[0], t[1], t[2], t[3]);
        }

        m_picture.reset(av_frame_alloc());
        m_picture->format = c->pix_fmt;
        m_picture->width = c->width;
        m_picture->height = c->height;
        check(av_frame_get_buffer(m_picture.get(), 0), "picture buffer");

        m_rgbFormat = qtFormat(c->pix_fmt);
        if (m_rgbFormat != QImage::Format_Invalid)
            return;
        bool dstFull = false;
        const AVPixelFormat swsFormat = plainFormat(c->pix_fmt, &dstFull);
        m_sws.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGB32, c->width, c->height, swsFormat,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!m_sws)
            throw Failure{QStringLiteral("no picture converter")};
        const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
        sws_setColorspaceDetails(m_sws.get(), coefs, 1, coefs, dstFull ? 1 : 0, 0, 1 << 16, 1 << 16);
    }

    void addAudio()
    {
        const AVCodec* codec = avcodec_find_encoder_by_name(m_recipe.audioCodec.toUtf8().constData());
        if (!codec || codec->type != AVMEDIA_TYPE_AUDIO)
            throw Failure{QStringLiteral("no audio encoder \"%1\"").arg(m_recipe.audioCodec)};
        if (m_recipe.sampleRate <= 0 || m_recipe.channels <= 0)
            throw Failure{QStringLiteral("bad sample rate or channel count")};
        m_audio.reset(avcodec_alloc_context3(codec));
        AVCodecContext* c = m_audio.get();
        c->sample_rate = m_recipe.sampleRate;
        c->time_base = AVRational{1, m_recipe.sampleRate};
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, m_recipe.channels);
        if (codec->id == AV_CODEC_ID_MP3 || codec->id == AV_CODEC_ID_AC3)
            c->bit_rate = m_recipe.channels > 1 ? 128000 : 64000;
        if (m_out->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(c, codec, nullptr), "audio encoder");

        m_audioStream = avformat_new_stream(m_out.get(), nullptr);
        if (!m_audioStream)
            throw Failure{QStringLiteral("no memory for a stream")};
        m_audioStream->time_base = c->time_base;
        check(avcodec_parameters_from_context(m_audioStream->codecpar, c), "audio parameters");

        SwrContext* swr = nullptr;
        check(swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout,
                                  AV_SAMPLE_FMT_DBL, c->sample_rate, 0, nullptr),
              "resampler");
        m_swr.reset(swr);
        check(swr_init(swr), "resampler");

        m_audioFrameSize = c->frame_size > 0 ? c->frame_size : 1024;
        m_sound.reset(av_frame_alloc());
        m_sound->format = c->sample_fmt;
        m_sound->sample_rate = c->sample_rate;
        m_sound->nb_samples = m_audioFrameSize;
        check(av_channel_layout_copy(&m_sound->ch_layout, &c->ch_layout), "channel layout");
        check(av_frame_get_buffer(m_sound.get(), 0), "sound buffer");

        const double seconds = m_recipe.audioSeconds >= 0
            ? m_recipe.audioSeconds
            : (m_video ? double(m_recipe.frames) * m_recipe.fpsDen / m_recipe.fpsNum : 2.0);
        m_audioTotal = std::llround(seconds * m_recipe.sampleRate);
    }

    void write()
    {
        check(avio_open(&m_out->pb, m_path.constData(), AVIO_FLAG_WRITE), "file");
        check(avformat_write_header(m_out.get(), nullptr), "header");

        const std::set<int> dropped(m_recipe.droppedSlots.begin(), m_recipe.droppedSlots.end());
        const int slotCount = m_video ? m_recipe.frames : 0;
        for (int slot = 0; slot < slotCount; ++slot) {
            // Sound up to the end of this picture's slot, so the muxer interleaves from the start.
            writeAudioUntil(av_rescale(slot + 1, qint64(m_recipe.sampleRate) * m_recipe.fpsDen, m_recipe.fpsNum));
            if (dropped.count(slot)) {
                // The muxer starts the stream at its first packet: empty slots before the first
                // picture are written by hand, as after the last.
                if (m_realSlots.empty())
                    writeEmptyChunk(slot);
                continue;
            }
            encodePicture(slot);
        }
        writeAudioUntil(m_audioTotal);
        if (m_video) {
            // An encoder that cannot be drained (libxvid) keeps its last pictures back until
            // more arrive: repeat the last picture until every real slot has its packet, so a
            // B-frame's slot that ends up showing the repeat still shows the right number.
            const qint64 real = qint64(m_realSlots.size());
            const bool canDrain = m_video->codec->capabilities & AV_CODEC_CAP_DELAY;
            m_fillerPts = slotCount;
            for (int extra = 0; !canDrain && real > 0 && m_videoPackets < real && extra < 16; ++extra)
                encodePicture(m_realSlots.back(), false);
            drain(m_video.get(), m_videoStream, nullptr);
            writeTrailingDrops(dropped);
        }
        if (m_audio)
            drain(m_audio.get(), m_audioStream, nullptr);
        check(av_write_trailer(m_out.get()), "trailer");
    }

private:
    void encodePicture(int slot, bool real = true)
    {
        check(av_frame_make_writable(m_picture.get()), "picture buffer");
        const QImage picture = framePicture(slot, m_recipe.width, m_recipe.height, m_recipe.texture);
        if (m_rgbFormat != QImage::Format_Invalid) {
            const QImage rgb = picture.convertToFormat(m_rgbFormat);
            for (int y = 0; y < rgb.height(); ++y)
                std::memcpy(m_picture->data[0] + y * m_picture->linesize[0], rgb.constScanLine(y),
                            size_t(std::min<qsizetype>(rgb.bytesPerLine(), m_picture->linesize[0])));
            m_picture->pts = real ? slot : m_fillerPts++;
            if (real)
                m_realSlots.push_back(slot);
            drain(m_video.get(), m_videoStream, m_picture.get());
            return;
        }
        const uint8_t* src[1] = {picture.constBits()};
        const int srcStride[1] = {int(picture.bytesPerLine())};
        sws_scale(m_sws.get(), src, srcStride, 0, picture.height(), m_picture->data, m_picture->linesize);
        m_picture->pts = real ? slot : m_fillerPts++;
        if (real)
            m_realSlots.push_back(slot);
        drain(m_video.get(), m_videoStream, m_picture.get());
    }

    // AVI has one chunk per frame slot and no presentation times: the pictures, taken in the
    // order they are shown, belong to the non-empty chunks in the order they are written. So
    // the jth packet goes to the jth real slot, and every skipped slot becomes an empty chunk
    // (the muxer writes one for each slot a dts jumps over).
    // False for a packet beyond the last real slot (the pictures fed to flush libxvid).
    bool placeVideoPacket()
    {
        const qint64 j = m_videoPackets;
        if (j >= qint64(m_realSlots.size())) {
            av_packet_unref(m_packet.get());
            return false;
        }
        ++m_videoPackets;
        const qint64 slot = m_realSlots[size_t(j)];
        m_packet->dts = slot;
        m_packet->pts = slot;
        return true;
    }

    // The muxer writes an empty chunk for every slot a later picture skips over; slots after
    // the last picture get theirs here.
    void writeTrailingDrops(const std::set<int>& dropped)
    {
        int last = m_recipe.frames - 1;
        while (last >= 0 && dropped.count(last))
            --last;
        for (int slot = last + 1; slot < m_recipe.frames; ++slot)
            writeEmptyChunk(slot);
    }

    void writeEmptyChunk(int slot)
    {
        PacketPtr empty(av_packet_alloc());
        empty->stream_index = m_videoStream->index;
        empty->pts = empty->dts = av_rescale_q(slot, m_video->time_base, m_videoStream->time_base);
        check(av_interleaved_write_frame(m_out.get(), empty.get()), "writing");
    }

    void writeAudioUntil(qint64 sampleEnd)
    {
        if (!m_audio)
            return;
        sampleEnd = std::min(sampleEnd, m_audioTotal);
        const bool variable = m_audio->codec->capabilities
            & (AV_CODEC_CAP_VARIABLE_FRAME_SIZE | AV_CODEC_CAP_SMALL_LAST_FRAME);
        while (m_audioDone < sampleEnd) {
            const qint64 left = m_audioTotal - m_audioDone;
            // Fixed-size encoders get whole frames; only the file's last frame may be short.
            if (left < m_audioFrameSize && !variable && sampleEnd < m_audioTotal)
                return;
            const int count = int(std::min<qint64>(m_audioFrameSize, left));
            std::vector<double> tone(size_t(m_audioFrameSize) * m_audio->ch_layout.nb_channels, 0.0);
            for (int i = 0; i < count; ++i) {
                const double t = double(m_audioDone + i) / m_audio->sample_rate;
                const double v = 0.5 * std::sin(2 * M_PI * m_recipe.toneHz * t);
                for (int ch = 0; ch < m_audio->ch_layout.nb_channels; ++ch)
                    tone[size_t(i) * m_audio->ch_layout.nb_channels + ch] = v;
            }
            check(av_frame_make_writable(m_sound.get()), "sound buffer");
            const int samples = variable ? count : m_audioFrameSize;
            const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(tone.data())};
            check(swr_convert(m_swr.get(), m_sound->data, samples, in, samples), "resampler");
            m_sound->nb_samples = samples;
            m_sound->pts = m_audioDone;
            drain(m_audio.get(), m_audioStream, m_sound.get());
            m_audioDone += count;
        }
    }

    // Sends one frame (null: end of stream) and writes every packet the encoder has ready.
    void drain(AVCodecContext* c, AVStream* st, AVFrame* frame)
    {
        check(avcodec_send_frame(c, frame), "encoding");
        for (;;) {
            const int err = avcodec_receive_packet(c, m_packet.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                return;
            check(err, "encoding");
            if (c == m_audio.get() && c->initial_padding > 0) {
                // AVI keeps no sound timestamps; left negative, the priming samples would
                // make the muxer shift the video and write an empty first video slot.
                m_packet->pts += c->initial_padding;
                m_packet->dts += c->initial_padding;
            }
            if (c == m_video.get() && !placeVideoPacket())
                continue;
            av_packet_rescale_ts(m_packet.get(), c->time_base, st->time_base);
            m_packet->stream_index = st->index;
            check(av_interleaved_write_frame(m_out.get(), m_packet.get()), "writing");
        }
    }

    const AviRecipe& m_recipe;
    QByteArray m_path;
    OutputPtr m_out;
    PacketPtr m_packet;
    CodecContextPtr m_video;
    AVStream* m_videoStream = nullptr;
    SwsPtr m_sws;
    QImage::Format m_rgbFormat = QImage::Format_Invalid;
    std::vector<int> m_realSlots;  // the slots that got a picture, in order
    qint64 m_videoPackets = 0;
    qint64 m_fillerPts = 0;
    FramePtr m_picture;
    CodecContextPtr m_audio;
    AVStream* m_audioStream = nullptr;
    SwrPtr m_swr;
    FramePtr m_sound;
    int m_audioFrameSize = 0;
    qint64 m_audioTotal = 0;
    qint64 m_audioDone = 0;
};

}  // namespace

AviRecipe videoRecipe(const QString& codec, int frames, int gop, int bframes)
{
    AviRecipe recipe;
    recipe.videoCodec = codec;
    recipe.frames = frames;
    recipe.gop = gop;
    recipe.bframes = bframes;
    return recipe;
}

std::vector<int> everyOtherSlot(int frames)
{
    std::vector<int> empty;
    for (int slot = 1; slot < frames; slot += 2)
        empty.push_back(slot);
    return empty;
}

bool makeAvi(const QString& path, const AviRecipe& recipe, QString* error)
{
    try {
        if (recipe.videoCodec.isEmpty() && recipe.audioCodec.isEmpty())
            throw Failure{QStringLiteral("neither video nor sound asked for")};
        for (int slot : recipe.droppedSlots) {
            if (slot < 0 || slot >= recipe.frames)
                throw Failure{QStringLiteral("dropped slot %1 outside 0..frames-1").arg(slot)};
        }
        Writer writer(path, recipe);
        if (!recipe.videoCodec.isEmpty())
            writer.addVideo();
        if (!recipe.audioCodec.isEmpty())
            writer.addAudio();
        writer.write();
        return true;
    } catch (const Failure& f) {
        if (error)
            *error = f.text;
        return false;
    }
}

}  // namespace testavi
