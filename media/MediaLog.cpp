/*
 * Builds the one-line text that describes an opened file from its path, device type and MediaInfo,
 * and defines the layer's logging category; nothing is logged here.
 */
#include "MediaLog.h"

Q_LOGGING_CATEGORY(lcMedia, "video.media", QtWarningMsg)

namespace media {

QString describeOpen(const std::string& path, const char* deviceType, const MediaInfo& info, bool soundOn)
{
    // All three texts go in with one arg call, so a %1 or %2 inside the path is not taken for a
    // placeholder.
    QString line = QStringLiteral("opened %1 as %2: container %3")
                       .arg(QString::fromStdString(path), QLatin1String(deviceType),
                            QString::fromStdString(info.container));
    if (info.hasVideo)
        line += QStringLiteral(", video %1 %2x%3 at %4 fps, %5 frames")
                    .arg(QString::fromStdString(info.videoCodec))
                    .arg(info.width)
                    .arg(info.height)
                    .arg(info.fps, 0, 'g', 6)
                    .arg(info.length);
    else
        line += QStringLiteral(", %1 ms").arg(info.length);
    // A codec name without hasAudio means a sound stream was found but could not be decoded.
    if (info.hasAudio)
        line += QStringLiteral(", sound %1 %2 Hz %3 channels")
                    .arg(QString::fromStdString(info.audioCodec))
                    .arg(info.sampleRate)
                    .arg(info.channels);
    else if (!info.audioCodec.empty())
        line += QStringLiteral(", sound %1 not decodable, left out").arg(QString::fromStdString(info.audioCodec));
    else
        line += QStringLiteral(", no sound");
    if (info.hasAudio)
        line += soundOn ? QStringLiteral(", sound to the sound server if one answers") : QStringLiteral(", sound output off");
    return line;
}

}  // namespace media
