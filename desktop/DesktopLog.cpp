/*
 * Defines the logging category that the other sources declare through the header.
 */
#include "DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "video.desktop", QtWarningMsg)
