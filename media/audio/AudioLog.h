// The sound output's logging category ("video.audio"). Only state changes are logged:
// which backend an output uses and when a server goes away, never anything per buffer.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAudio)
