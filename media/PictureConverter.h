// Turns decoded pictures into RGB32 QImages at their native size, the format the video
// window paints fastest. The colour matrix is the file's own when it names one, otherwise
// BT.709 for HD pictures (width ≥ 1280 or height > 576) and BT.601 below; full range only
// for JPEG-range input. The scaler context is kept and reused while the input stays alike.
//
// Threads: one owner thread (the device's media thread); not shared.
#pragma once

#include "FfmpegPtr.h"

#include <QImage>

namespace media {

class PictureConverter {
public:
    // `maxHeight` > 0 shrinks larger pictures to that height (same storage aspect), for a
    // window showing them smaller: scaling here is cheaper than when painting.
    QImage convert(const AVFrame* frame, int maxHeight = 0);

    // The swscale colour space and range used for a picture.
    static int colourspaceFor(const AVFrame* frame);
    static bool fullRangeFor(const AVFrame* frame);

private:
    SwsPtr sws_;
    SwsContext* configured_ = nullptr;
    int colour_ = -1;
    int range_ = -1;
};

}  // namespace media
