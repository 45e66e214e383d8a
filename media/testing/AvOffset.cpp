/*
 * Computes how far sound runs ahead of the picture and gathers such offsets into a mean and a
 * peak.
 */
#include "testing/AvOffset.h"

#include <algorithm>
#include <cmath>

namespace media::bench {

double avOffsetMs(double soundStartSeconds, std::int64_t playedFrames, int sampleRate, std::int64_t slot, double fps)
{
    const double heard = soundStartSeconds + double(playedFrames) / double(sampleRate);
    const double picture = double(slot) / fps;
    // Positive when sound leads: 1.0 s heard against slot 24 at 25 fps (0.96 s) gives 40.
    return (heard - picture) * 1000.0;
}

void AvOffsetStats::add(double offsetMs)
{
    ++count_;
    sum_ += offsetMs;
    // Signs are dropped here but kept in the sum, where opposite offsets cancel.
    maxAbs_ = std::max(maxAbs_, std::abs(offsetMs));
}

std::optional<double> AvOffsetStats::meanMs() const
{
    if (count_ == 0)
        return std::nullopt;
    return sum_ / double(count_);
}

std::optional<double> AvOffsetStats::maxAbsMs() const
{
    if (count_ == 0)
        return std::nullopt;
    return maxAbs_;
}

}  // namespace media::bench
