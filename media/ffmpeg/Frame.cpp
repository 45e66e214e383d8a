/*
 * Frees and clones pictures here, so that the header needs no FFmpeg include.
 */
#include "ffmpeg/Frame.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace media {

void FrameDeleter::operator()(AVFrame* p) const { av_frame_free(&p); }

FramePtr shareFrame(const AVFrame* frame) { return FramePtr(frame ? av_frame_clone(frame) : nullptr); }

}  // namespace media
