// Paths the tests share: the shared sample folder (may be absent) and the built player.
#pragma once

#include <QDir>
#include <QString>

namespace testenv {

inline QString sharedFixtures() { return QStringLiteral(VIDEO_SHARED_FIXTURES); }
inline bool haveSharedFixtures() { return QDir(sharedFixtures()).exists(); }
inline QString playerBinary() { return QStringLiteral(VIDEO_BINARY); }

}  // namespace testenv
