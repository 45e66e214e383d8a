/*
 * Defines the category behind lcPlayback; debug and info messages start disabled.
 */
#include "PlaybackLog.h"

Q_LOGGING_CATEGORY(lcPlayback, "video.playback", QtWarningMsg)
