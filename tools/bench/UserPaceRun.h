// Positioning at a user's pace: commands pressed with pauses between them, as a person
// clicking the bar would, so the device has the time between presses to itself. Opens its
// own device on the file (after the engine run has closed its one) and closes it again.
//
//   open; 1 s; Step (a tenth forward from the start)  -> step_fwd_warm_ms
//         1 s; Next (seek to the end)
//         1 s; Back (a tenth back from the end)        -> step_back_warm_ms
//         1 s; Prev (seek to the start)                -> seek_start_warm_ms
//   then Next; ten times: 0.5 s; Back                  -> back_walk_ms_median, back_walk_ms_max
//
// Step and Back move by a tenth of the length, as the bar's buttons do; every command waits
// until its picture is shown (MCI_WAIT), and each pause starts when the previous command
// has returned. GUI thread of a QApplication.
#pragma once

#include "BenchResult.h"

namespace bench {

void measureUserPace(const QString& path, BenchResult* result);

}  // namespace bench
