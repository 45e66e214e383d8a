/*
 * Converts one decoded frame per call: convert() picks the output size, gets a matching swscale
 * context, sets its colour matrix and range, and scales into a new image. The context and the
 * colour settings last given to it carry over between calls, so a run of like frames pays for the
 * set-up once.
 */
#include "PictureConverter.h"

#include <algorithm>
#include <cmath>

namespace media {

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
    // The YUVJ formats imply full range by themselves, so they count even without a range tag.
    switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
    }
}

QImage PictureConverter::convert(const AVFrame* frame, int maxHeight)
{
    if (!frame || frame->width <= 0 || frame->height <= 0)
        return {};
    int width = frame->width;
    int height = frame->height;
    if (maxHeight > 0 && maxHeight < height) {
        // 1920×1080 with maxHeight 720 gives 1920 * 720 / 1080 = 1280; the minimum of 1 keeps a
        // very narrow picture from rounding to width 0.
        width = std::max(1, int(std::lround(double(width) * maxHeight / height)));
        height = maxHeight;
    }
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    // Shrinking for the window happens on every played picture: the fast bilinear scaler
    // costs a fraction of the exact one there, and the difference does not show at play speed.
    const int flags = height == frame->height ? SWS_BILINEAR : SWS_FAST_BILINEAR;
    // The call takes over the old context and either returns it or frees it, so sws_ has to let go
    // of it first.
    SwsContext* context = sws_getCachedContext(sws_.release(), frame->width, frame->height,
                                               static_cast<AVPixelFormat>(frame->format), width, height,
                                               AV_PIX_FMT_RGB32, flags, nullptr, nullptr, nullptr);
    sws_.reset(context);
    if (!context)
        return {};
    const int colour = colourspaceFor(frame);
    const int range = fullRangeFor(frame) ? 1 : 0;
    // Matrix and range are not among the parameters the cached context is matched by, so a change
    // in either is caught here.
    if (context != configured_ || colour != colour_ || range != range_) {
        // Brightness 0, with contrast and saturation at 1 << 16 (1.0 in 16.16 fixed point), leaves
        // the picture unadjusted.
        sws_setColorspaceDetails(context, sws_getCoefficients(colour), range, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        configured_ = context;
        colour_ = colour;
        range_ = range;
    }
    std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    sws_scale(context, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return image;
}

}  // namespace media
