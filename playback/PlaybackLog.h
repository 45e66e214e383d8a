// The transport bar's logging category ("video.playback"), quiet below warnings unless
// QT_LOGGING_RULES asks: a debug line for each button's command and each notice that comes
// back.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlayback)
