// The sound output's logging category ("video.audio"), quiet below warnings unless
// QT_LOGGING_RULES asks. Only state changes are logged: which backend an output uses and when
// a server goes away, never anything per buffer.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)
