// The media layer's logging categories, quiet below warnings unless QT_LOGGING_RULES asks:
// "video.media" traces each open (one info line), each command and each failure during play
// (debug lines); "video.media.ffmpeg" carries what FFmpeg itself says, as debug lines, since
// damaged files make decoders complain on every picture and the layer deals with that.
#pragma once

#include "MediaReader.h"

#include <QLoggingCategory>
#include <QString>

#include <string>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)
Q_DECLARE_LOGGING_CATEGORY(lcFfmpeg)

namespace media {

// The open's info line: what was opened as which device, with its container, codecs, picture
// size, rate, length and sound format.
QString describeOpen(const std::string& path, const char* deviceType, const MediaInfo& info, bool soundOn);

}  // namespace media
