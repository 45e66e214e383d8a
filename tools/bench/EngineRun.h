// Measures the engine on one file through the real media layer (mci()) and the bench hooks:
// open, untimed play, seek to end, a tenth back, a tenth forward from the start and, when
// asked, real-time play in the device's window with the pictures' distance from their sound;
// then, on a device of its own, positioning at a user's pace (UserPaceRun). GUI thread of a
// QApplication; opens and closes its devices.
#pragma once

#include "BenchResult.h"

namespace bench {

// Fills the engine's figures of *result; ok = false and error = the layer's text when the
// file is refused. hasVideo tells whether the device shows pictures.
void measureEngine(const QString& path, bool realtime, BenchResult* result, bool* hasVideo);

}  // namespace bench
