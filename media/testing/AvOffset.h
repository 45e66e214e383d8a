// How far a picture reached the screen from its sound, and the figures over a whole play.
//
// A picture of slot n belongs to media time n / fps. The sound heard at the moment the
// picture reached the screen belongs to media time soundStart + played / rate, where
// soundStart is where the device stood when it last positioned (its sound output starts
// counting there) and played is what the sound server reports as played out. The offset is
// the second minus the first: positive when the picture came after its sound, negative when
// it came before.
#pragma once

#include <cstdint>
#include <optional>

namespace media::bench {

double avOffsetMs(double soundStartSeconds, std::int64_t playedFrames, int sampleRate, std::int64_t slot, double fps);

class AvOffsetStats {
public:
    void add(double offsetMs);
    std::int64_t count() const { return count_; }
    // Signed mean; nothing before the first offset.
    std::optional<double> meanMs() const;
    // The largest distance from the sound, early or late.
    std::optional<double> maxAbsMs() const;

private:
    std::int64_t count_ = 0;
    double sum_ = 0.0;
    double maxAbs_ = 0.0;
};

}  // namespace media::bench
