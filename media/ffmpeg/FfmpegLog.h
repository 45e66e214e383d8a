// What FFmpeg itself says goes to the "video.media.ffmpeg" logging category, as debug lines:
// damaged files make decoders complain on every picture, and the layer deals with that.
// Only FFmpeg's own end (fatal) is a warning.
//
// Threads: FFmpeg speaks from every thread; the category is safe from any of them.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFfmpeg)

namespace media {

// Routes FFmpeg's messages for the whole process from now on.
void routeFfmpegLog();

}  // namespace media
