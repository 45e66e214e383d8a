// The application title: the caption of the plain message box and of the error box. Derived
// once from the program's own file name and never changed. Pure function, any thread.
#pragma once

#include <QString>

// The file name without its folder, cut at the first ".", every character after the first
// lower-cased (the first one is left as it is).
QString applicationTitle(const QString& executablePath);

// This program's title, derived from its own file path on first use.
const QString& theApplicationTitle();
