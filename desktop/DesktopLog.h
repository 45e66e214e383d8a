// The desktop session's logging category ("video.desktop"), quiet below warnings unless
// QT_LOGGING_RULES asks: a debug line when there is no session bus or no screen-saver extension
// to talk to, for each request to keep the screen on and its withdrawal, and for the MPRIS name.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
