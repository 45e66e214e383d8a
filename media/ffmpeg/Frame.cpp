#include "ffmpeg/Frame.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace media {

void FrameDeleter::operator()(AVFrame* p) const { av_frame_free(&p); }

}  // namespace media
