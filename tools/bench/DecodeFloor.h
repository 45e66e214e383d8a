// The floor of any software display path: a plain libav decode of every video picture with
// at most two decoder threads, each converted to BGRA at its own size. No clock, no sound,
// no display. Runs on the calling thread; owns everything it opens.
#pragma once

#include <QString>

#include <optional>

namespace bench {

struct FloorResult {
    std::optional<double> cpuSeconds;  // process CPU spent; nullopt when there is no video
    long long pictures = 0;
    QString error;                     // set when the file could not be decoded at all
};

FloorResult measureDecodeFloor(const QString& path);

}  // namespace bench
