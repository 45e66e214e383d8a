// FFmpeg owners for the fixture generator, its probe and the bench tool: the engine's own
// (FfmpegPtr.h) plus the muxer's output context, and a plain-file open for reading.
// Single-threaded helpers: each owner belongs to the code that made it.
#pragma once

#include "ffmpeg/FfmpegPtr.h"

#include <QString>

#include <memory>
#include <utility>

namespace testavi {

using media::BsfPtr;
using media::CodecContextPtr;
using media::FramePtr;
using media::PacketPtr;
using media::SwrPtr;
using media::SwsPtr;
using InputPtr = media::FormatContextPtr;

// An output context whose AVIOContext (if any) is closed with it.
struct OutputDeleter {
    void operator()(AVFormatContext* f) const
    {
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// swscale wants the plain YUV formats plus an explicit range instead of the yuvj* aliases.
inline AVPixelFormat plainFormat(AVPixelFormat f, bool* fullRange)
{
    static constexpr std::pair<AVPixelFormat, AVPixelFormat> aliases[] = {
        {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P},
        {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P},
        {AV_PIX_FMT_YUVJ444P, AV_PIX_FMT_YUV444P},
    };
    for (const auto& [alias, plain] : aliases) {
        if (f == alias) {
            *fullRange = true;
            return plain;
        }
    }
    *fullRange = false;
    return f;
}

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
