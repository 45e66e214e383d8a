// Turns decoded pictures into RGB32 QImages, the format the video window paints fastest.
// The colour matrix is the file's own when it names one, otherwise BT.709 for HD pictures
// (width ≥ 1280 or height > 576) and BT.601 below; full range only for JPEG-range input.
// Scaler contexts are kept and reused while the input stays alike.
//
// Threads: one owner thread (the device's media thread); not shared.
#pragma once

#include "ffmpeg/FfmpegPtr.h"
#include "ffmpeg/ImageBuffers.h"

#include <QImage>

#include <memory>

namespace media {

class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // `maxHeight` > 0 shrinks larger pictures to that height (same storage aspect), for a
    // window showing them smaller: scaling here is cheaper than when painting.
    QImage convert(const AVFrame* frame, int maxHeight = 0);
    // The picture as convert() would show it at `maxHeight`, kept in its own compact form for
    // a conversion later: YUV shrunk to that height (a third of the RGB32 size), or the picture
    // itself when it is no taller. convert(kept, maxHeight) then gives the very pixels
    // convert(frame, maxHeight) gives. Null when memory ran out.
    FramePtr keep(const AVFrame* frame, int maxHeight);

    // The swscale colour space and range used for a picture.
    static int colourspaceFor(const AVFrame* frame);
    static bool fullRangeFor(const AVFrame* frame);

private:
    // One swscale step: its context, and the colour set-up last given to it. A context made
    // anew starts with swscale's defaults (limited range, BT.601) and may sit at the address of
    // the one it replaced, so the set-up is tied to the geometry it was given for, not to the
    // context's address.
    struct Stage {
        SwsContext* prepare(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int width, int height,
                            AVPixelFormat format, int flags);
        void setColour(int colour, int range);

        SwsPtr sws;
        bool configured = false;
        int colour = -1;
        int range = -1;
        int geometry[7] = {};
    };

    // Converts `source` (whose pixels are read as `format`) to RGB32 at the image's size.
    static bool toRgb(Stage& stage, const AVFrame* source, AVPixelFormat format, int flags, const AVFrame* tags,
                      QImage* image);
    bool shrinkThenConvert(const AVFrame* frame, QImage* image);

    Stage direct_;
    Stage shrink_;
    Stage rgb_;
    FramePtr shrunk_;
    std::shared_ptr<ImageBuffers> buffers_ = ImageBuffers::create();
};

}  // namespace media
