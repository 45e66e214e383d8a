/*
 * Defines the category once for all users of the header.
 */
#include "audio/AudioLog.h"

Q_LOGGING_CATEGORY(lcAudio, "video.audio", QtWarningMsg)
