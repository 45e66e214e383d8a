// Owners for the FFmpeg objects the fixture generator, its probe and the bench tool create.
// Single-threaded helpers: each owner belongs to the code that made it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QString>

#include <memory>

namespace testavi {

struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct InputDeleter {
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
// An output context whose AVIOContext (if any) is closed with it.
struct OutputDeleter {
    void operator()(AVFormatContext* f) const
    {
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct BsfDeleter {
    void operator()(AVBSFContext* b) const { av_bsf_free(&b); }
};
struct SwsDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;

inline QString avErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Opens a local file for reading without ever treating the name as a URL.
inline InputPtr openInput(const QString& path, QString* error)
{
    AVFormatContext* raw = nullptr;
    const QByteArray url = "file:" + path.toUtf8();
    // A playlist inside a file must not make the demuxer open anything else.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int err = avformat_open_input(&raw, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (err < 0) {
        if (error)
            *error = avErrorText(err);
        return {};
    }
    InputPtr in(raw);
    const int info = avformat_find_stream_info(raw, nullptr);
    if (info < 0) {
        if (error)
            *error = avErrorText(info);
        return {};
    }
    return in;
}

}  // namespace testavi
