/*
 * Hands each FFmpeg message that passes two filters, its level and the category's current setting,
 * to Qt as one finished line.
 */
#include "ffmpeg/FfmpegLog.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstring>

Q_LOGGING_CATEGORY(lcFfmpeg, "video.media.ffmpeg", QtWarningMsg)

namespace media {

namespace {

void forwardFfmpegLog(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_WARNING)
        return;
    // Levels fall as severity rises, so AV_LOG_ERROR goes out as debug.
    const bool warning = level <= AV_LOG_FATAL;
    // Asked before formatting, so a disabled category costs no text work.
    if (warning ? !lcFfmpeg().isWarningEnabled() : !lcFfmpeg().isDebugEnabled())
        return;
    char line[1024];
    int prefix = 1;
    av_log_format_line2(context, level, format, args, line, sizeof line, &prefix);
    const std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[length - 1] = '\0';
    if (warning)
        qCWarning(lcFfmpeg, "%s", line);
    else
        qCDebug(lcFfmpeg, "%s", line);
}

}  // namespace

void routeFfmpegLog() { av_log_set_callback(&forwardFfmpegLog); }

}  // namespace media
