// The memory a closed device leaves behind: opens the files one after another in this one
// process (open, seek to the end and back to the start, play untimed, close) and prints after
// each close a JSON line with the resident memory then. GUI thread of a QApplication.
#pragma once

#include <QStringList>

namespace bench {

// Prints one line per file; false when a line could not say a figure.
bool measureReopens(const QStringList& files);

}  // namespace bench
