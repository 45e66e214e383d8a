#include "ffmpeg/PictureConverter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cmath>
#include <iterator>

namespace media {

namespace {

// Planar YUV layout a shrunk picture is kept in before its conversion to RGB, or
// AV_PIX_FMT_NONE when the picture is not YUV. The JPEG-range variant keeps swscale from
// changing the range while shrinking; the range is applied once, in the RGB conversion.
AVPixelFormat shrinkFormatFor(AVPixelFormat format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || desc->nb_components < 3
        || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)))
        return AV_PIX_FMT_NONE;
    const bool jpegRange = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P
        || format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
    if (desc->log2_chroma_h >= 1)
        return jpegRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    return jpegRange ? AV_PIX_FMT_YUVJ422P : AV_PIX_FMT_YUV422P;
}

AVPixelFormat withoutJpegRange(AVPixelFormat format)
{
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    default: return format;
    }
}

// The file's tag for the colour matrix that colourspaceFor() chose, so that a shrunk copy,
// which the size rule would judge otherwise, converts alike.
AVColorSpace colourTagFor(int swsColourspace)
{
    switch (swsColourspace) {
    case SWS_CS_ITU709: return AVCOL_SPC_BT709;
    case SWS_CS_FCC: return AVCOL_SPC_FCC;
    case SWS_CS_SMPTE240M: return AVCOL_SPC_SMPTE240M;
    case SWS_CS_BT2020: return AVCOL_SPC_BT2020_NCL;
    default: return AVCOL_SPC_SMPTE170M;
    }
}

// The size a picture is shown at for `maxHeight`: never enlarged, the storage aspect kept.
QSize shownSize(const AVFrame* frame, int maxHeight)
{
    if (maxHeight <= 0 || maxHeight >= frame->height)
        return {frame->width, frame->height};
    return {std::max(1, int(std::lround(double(frame->width) * maxHeight / frame->height))), maxHeight};
}

}  // namespace

int PictureConverter::colourspaceFor(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: break;
    }
    // Untagged: the convention of the picture's size.
    return frame->width >= 1280 || frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
}

bool PictureConverter::fullRangeFor(const AVFrame* frame)
{
    if (frame->color_range == AVCOL_RANGE_JPEG)
        return true;
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

SwsContext* PictureConverter::Stage::prepare(int srcWidth, int srcHeight, AVPixelFormat srcFormat, int width,
                                             int height, AVPixelFormat format, int flags)
{
    const int wanted[7] = {srcWidth, srcHeight, static_cast<int>(srcFormat), width, height, static_cast<int>(format),
                           flags};
    if (!sws || !std::equal(std::begin(wanted), std::end(wanted), std::begin(geometry)))
        configured = false;
    std::copy(std::begin(wanted), std::end(wanted), std::begin(geometry));
    sws.reset(sws_getCachedContext(sws.release(), srcWidth, srcHeight, srcFormat, width, height, format, flags,
                                   nullptr, nullptr, nullptr));
    if (!sws)
        configured = false;
    return sws.get();
}

void PictureConverter::Stage::setColour(int newColour, int newRange)
{
    if (configured && newColour == colour && newRange == range)
        return;
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(newColour), newRange, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
    configured = true;
    colour = newColour;
    range = newRange;
}

bool PictureConverter::toRgb(Stage& stage, const AVFrame* source, AVPixelFormat format, int flags,
                             const AVFrame* tags, QImage* image)
{
    SwsContext* context = stage.prepare(source->width, source->height, format, image->width(), image->height(),
                                        AV_PIX_FMT_RGB32, flags);
    if (!context)
        return false;
    stage.setColour(colourspaceFor(tags), fullRangeFor(tags) ? 1 : 0);
    std::uint8_t* planes[4] = {image->bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image->bytesPerLine()), 0, 0, 0};
    sws_scale(context, source->data, source->linesize, 0, source->height, planes, strides);
    return true;
}

// Shrinking and converting in one swscale pass takes its slow generic path; shrinking the
// YUV planes first and then converting at the small size uses the fast paths of both steps
// and costs a third as much.
bool PictureConverter::shrinkThenConvert(const AVFrame* frame, QImage* image)
{
    const AVPixelFormat format = shrinkFormatFor(static_cast<AVPixelFormat>(frame->format));
    if (format == AV_PIX_FMT_NONE)
        return false;
    if (!shrunk_ || shrunk_->width != image->width() || shrunk_->height != image->height() || shrunk_->format != format) {
        shrunk_ = makeFrame(image->width(), image->height(), format);
        if (!shrunk_)
            return false;
    }
    SwsContext* context = shrink_.prepare(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                          shrunk_->width, shrunk_->height, format, SWS_AREA);
    if (!context)
        return false;
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, shrunk_->data, shrunk_->linesize);
    return toRgb(rgb_, shrunk_.get(), withoutJpegRange(format), SWS_BILINEAR, frame, image);
}

// The pictures it made may live on (the one on screen, prepared ones), and each keeps the
// buffer pool alive: spares kept for conversions that will not come would live as long.
PictureConverter::~PictureConverter() { buffers_->retire(); }

FramePtr PictureConverter::keep(const AVFrame* frame, int maxHeight)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return nullptr;
    const QSize size = shownSize(frame, maxHeight);
    if (size.height() == frame->height)
        return shareFrame(frame);
    const AVPixelFormat format = shrinkFormatFor(static_cast<AVPixelFormat>(frame->format));
    // Not YUV (RGB, palettes): kept as the RGB32 that convert() makes of it, which converts
    // to itself.
    const bool yuv = format != AV_PIX_FMT_NONE;
    FramePtr kept = makeFrame(size.width(), size.height(), yuv ? format : AV_PIX_FMT_RGB32);
    if (!kept)
        return nullptr;
    Stage& stage = yuv ? shrink_ : direct_;
    SwsContext* context = stage.prepare(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                        kept->width, kept->height, static_cast<AVPixelFormat>(kept->format),
                                        yuv ? SWS_AREA : SWS_FAST_BILINEAR);
    if (!context)
        return nullptr;
    if (!yuv)
        stage.setColour(colourspaceFor(frame), fullRangeFor(frame) ? 1 : 0);
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, kept->data, kept->linesize);
    // Shrunk in the JPEG-range layout where the picture has it, read as plain YUV with the
    // range in its tag, as the two steps of convert() do.
    if (yuv)
        kept->format = withoutJpegRange(format);
    kept->colorspace = colourTagFor(colourspaceFor(frame));
    kept->color_range = fullRangeFor(frame) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    return kept;
}

QImage PictureConverter::convert(const AVFrame* frame, int maxHeight)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    const QSize size = shownSize(frame, maxHeight);
    const int width = size.width();
    const int height = size.height();
    QImage image = buffers_->make(width, height);
    if (image.isNull())
        return {};
    const bool shrinking = height != frame->height;
    if (shrinking && shrinkThenConvert(frame, &image))
        return image;
    // Shrinking pictures that are not YUV happens on every played picture too: the fast
    // bilinear scaler costs a fraction of the exact one there, and the difference does not
    // show at play speed.
    const int flags = shrinking ? SWS_FAST_BILINEAR : SWS_BILINEAR;
    if (!toRgb(direct_, frame, static_cast<AVPixelFormat>(frame->format), flags, frame, &image))
        return {};
    return image;
}

}  // namespace media
