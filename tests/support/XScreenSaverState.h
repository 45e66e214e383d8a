// What the X server's own screen saver is doing, as its MIT-SCREEN-SAVER extension reports it
// (QueryInfo), on the display DISPLAY names. A fresh connection per question: the test's
// questions must not keep anything alive on the server.
#pragma once

#include <QString>

namespace e2e {

enum class SaverState { Off, On, Cycle, Disabled, Unknown };

SaverState screenSaverState();
QString saverStateName(SaverState state);

}  // namespace e2e
