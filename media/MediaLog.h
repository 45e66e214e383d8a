// The media layer's logging category, quiet below warnings unless QT_LOGGING_RULES asks:
// "video.media" traces each open (one info line), each command and each failure during play
// (debug lines). What FFmpeg itself says has a category of its own (ffmpeg/FfmpegLog.h).
#pragma once

#include "MediaInfo.h"

#include <QLoggingCategory>
#include <QString>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

namespace media {

// The open's info line: what was opened as which device, with its container, codecs, picture
// size, rate, length and sound format.
QString describeOpen(const std::string& path, const char* deviceType, const MediaInfo& info, bool soundOn);

}  // namespace media
