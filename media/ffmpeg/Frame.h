// The owner of a decoded picture, usable where FFmpeg's headers are not: the picture itself
// stays opaque outside media/ffmpeg/, which alone reads its fields.
#pragma once

#include <memory>

struct AVFrame;

namespace media {

struct FrameDeleter {
    void operator()(AVFrame* p) const;
};

using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Another owner of the same picture (its pixels are shared, not copied); null when `frame` is.
FramePtr shareFrame(const AVFrame* frame);

}  // namespace media
