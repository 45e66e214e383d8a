// Owner types for the FFmpeg objects the engine holds. Every object is owned by exactly one
// unique_ptr with a named deleter; all of them live on the device's media thread.
#pragma once

#include "ffmpeg/Frame.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace media {

struct FormatContextDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};
struct SwrDeleter {
    void operator()(SwrContext* p) const { swr_free(&p); }
};
struct BsfDeleter {
    void operator()(AVBSFContext* p) const { av_bsf_free(&p); }
};
// A custom I/O context owns its buffer, which FFmpeg may have replaced by a larger one.
struct IoContextDeleter {
    void operator()(AVIOContext* p) const
    {
        if (!p)
            return;
        av_freep(&p->buffer);
        avio_context_free(&p);
    }
};

using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfDeleter>;
using IoContextPtr = std::unique_ptr<AVIOContext, IoContextDeleter>;

inline FramePtr makeFrame() { return FramePtr(av_frame_alloc()); }
// A frame with pixel buffers of its own for this size and format; null when memory ran out.
inline FramePtr makeFrame(int width, int height, AVPixelFormat format)
{
    FramePtr frame = makeFrame();
    if (!frame)
        return nullptr;
    frame->width = width;
    frame->height = height;
    frame->format = format;
    if (av_frame_get_buffer(frame.get(), 0) < 0)
        return nullptr;
    return frame;
}
inline PacketPtr makePacket() { return PacketPtr(av_packet_alloc()); }

}  // namespace media
