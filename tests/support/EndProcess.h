// Ends a helper program a test started: asks it to go (SIGTERM), and kills it when it has not
// gone within `graceMs`. Nothing when it is not running.
#pragma once

#include <QProcess>

namespace testproc {

inline void endProcess(QProcess& process, int graceMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(graceMs)) {
        process.kill();
        process.waitForFinished(graceMs);
    }
}

}  // namespace testproc
