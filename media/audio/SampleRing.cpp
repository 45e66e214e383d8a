/*
 * Keeps the frames in one flat array, described by the oldest frame's index and a count. The count
 * tells a full ring from an empty one, since the derived write index equals readFrame_ in both.
 * Input that does not fit is refused, not written over older frames.
 */
#include "audio/SampleRing.h"

#include <algorithm>
#include <cstring>

namespace media {

// The minimum of 1 keeps the modulo operations from dividing by zero. samples_ is sized from the
// two members declared before it, so their declaration order matters.
SampleRing::SampleRing(std::size_t capacityFrames, int channels)
    : capacityFrames_(std::max<std::size_t>(capacityFrames, 1)),
      channels_(static_cast<std::size_t>(std::max(channels, 1))),
      samples_(capacityFrames_ * channels_)
{
}

std::size_t SampleRing::push(const float* interleaved, std::size_t frames)
{
    const std::size_t total = std::min(frames, freeFrames());
    std::size_t done = 0;
    while (done < total) {
        const std::size_t writeFrame = (readFrame_ + sizeFrames_) % capacityFrames_;
        // A run stops at the array's end: with capacity 8, readFrame_ 5 and 2 frames held, pushing
        // 4 writes one at index 7, then three from index 0.
        const std::size_t run = std::min(total - done, capacityFrames_ - writeFrame);
        std::memcpy(samples_.data() + writeFrame * channels_, interleaved + done * channels_,
                    run * channels_ * sizeof(float));
        sizeFrames_ += run;
        done += run;
    }
    return total;
}

std::size_t SampleRing::pop(float* interleaved, std::size_t frames)
{
    const std::size_t total = std::min(frames, sizeFrames_);
    std::size_t done = 0;
    while (done < total) {
        const std::size_t run = std::min(total - done, capacityFrames_ - readFrame_);
        std::memcpy(interleaved + done * channels_, samples_.data() + readFrame_ * channels_,
                    run * channels_ * sizeof(float));
        readFrame_ = (readFrame_ + run) % capacityFrames_;
        sizeFrames_ -= run;
        done += run;
    }
    return total;
}

std::size_t SampleRing::drop(std::size_t frames)
{
    const std::size_t total = std::min(frames, sizeFrames_);
    readFrame_ = (readFrame_ + total) % capacityFrames_;
    sizeFrames_ -= total;
    return total;
}

void SampleRing::clear()
{
    readFrame_ = 0;
    sizeFrames_ = 0;
}

}  // namespace media
