// A fixed-capacity ring of interleaved float frames. Not thread-safe: the owning output
// guards it with its own mutex (the media thread fills it, the sound server's thread
// drains it).
#pragma once

#include <cstddef>
#include <vector>

namespace media {

class SampleRing {
public:
    SampleRing(std::size_t capacityFrames, int channels);

    std::size_t capacityFrames() const { return capacityFrames_; }
    std::size_t sizeFrames() const { return sizeFrames_; }
    std::size_t freeFrames() const { return capacityFrames_ - sizeFrames_; }

    // Both return how many frames they moved.
    std::size_t push(const float* interleaved, std::size_t frames);
    std::size_t pop(float* interleaved, std::size_t frames);
    // Discards up to `frames` of the oldest frames.
    std::size_t drop(std::size_t frames);
    void clear();

private:
    std::size_t capacityFrames_;
    std::size_t channels_;
    std::vector<float> samples_;
    std::size_t readFrame_ = 0;
    std::size_t sizeFrames_ = 0;
};

}  // namespace media
