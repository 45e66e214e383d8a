/*
 * Keeps count of frames without reading the samples: write() adds what fits to consumer_, and the
 * position, the room and the end of play are worked out from it when asked. The time is read
 * inside the calls and passed in, so the position advances without a thread of its own.
 */
#include "audio/NullAudioOutput.h"

#include "audio/AudioRingSize.h"

#include <algorithm>

namespace media {

using Clock = RealTimeConsumer::Clock;

NullAudioOutput::NullAudioOutput(const Format& format)
    : format_(format), capacity_(audioRingFrames(format.sampleRate)), consumer_(format.sampleRate)
{
}

std::size_t NullAudioOutput::write(const float* interleaved, std::size_t frames)
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!interleaved || frames == 0)
        return 0;
    // A count below `frames` means the ring is full; the caller has to offer the rest again.
    const std::size_t taken = std::min(frames, consumer_.room(capacity_, now));
    consumer_.addWritten(static_cast<std::int64_t>(taken), now);
    return taken;
}

std::size_t NullAudioOutput::writableFrames() const
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    return consumer_.room(capacity_, now);
}

void NullAudioOutput::play()
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    consumer_.play(now);
}

void NullAudioOutput::pause()
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    consumer_.pause(now);
}

void NullAudioOutput::flush()
{
    std::lock_guard lock(mutex_);
    consumer_.flush();
    endOfStream_ = false;
}

void NullAudioOutput::setEndOfStream()
{
    std::lock_guard lock(mutex_);
    endOfStream_ = true;
}

bool NullAudioOutput::drained() const
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // Having played everything written may only mean a late writer, so endOfStream_ is needed too;
    // flush() clears it.
    return endOfStream_ && consumer_.played(now) >= consumer_.written();
}

std::int64_t NullAudioOutput::playedFrames() const
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    return consumer_.played(now);
}

}  // namespace media
