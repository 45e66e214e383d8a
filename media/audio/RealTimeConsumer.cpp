/*
 * Keeps the play position as an anchor, base_ frames out at baseTime_, and extends it at the
 * sample rate, capped at written_. Reading the position changes nothing; pausing, resuming and
 * refilling a starved sink move the anchor.
 */
#include "audio/RealTimeConsumer.h"

#include <algorithm>

namespace media {

RealTimeConsumer::RealTimeConsumer(int sampleRate) : sampleRate_(sampleRate > 0 ? sampleRate : 1) {}

void RealTimeConsumer::resumeFrom(std::int64_t played, std::int64_t written, bool playing,
                                  Clock::time_point now)
{
    written_ = std::max<std::int64_t>(written, 0);
    base_ = std::clamp<std::int64_t>(played, 0, written_);
    baseTime_ = now;
    playing_ = playing;
}

void RealTimeConsumer::play(Clock::time_point now)
{
    // A repeated play must leave baseTime_ alone, or the frames played since then would be lost
    // from the position.
    if (playing_)
        return;
    baseTime_ = now;
    playing_ = true;
}

void RealTimeConsumer::pause(Clock::time_point now)
{
    if (!playing_)
        return;
    base_ = played(now);
    baseTime_ = now;
    playing_ = false;
}

void RealTimeConsumer::flush()
{
    // baseTime_ stays old, but the next addWritten() finds 0 played of 0 written and settle()
    // re-anchors it.
    written_ = 0;
    base_ = 0;
}

void RealTimeConsumer::addWritten(std::int64_t frames, Clock::time_point now)
{
    // Must come before written_ grows: at 48000 Hz, one second after 480 frames were written,
    // adding 480 more first would count all 960 as played.
    settle(now);
    written_ += frames;
}

std::int64_t RealTimeConsumer::played(Clock::time_point now) const
{
    if (!playing_)
        return base_;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - baseTime_).count();
    if (elapsed <= 0)
        return base_;
    const auto advanced = static_cast<std::int64_t>(static_cast<long double>(elapsed) * sampleRate_ / 1e9L);
    return std::min(written_, base_ + advanced);
}

std::size_t RealTimeConsumer::room(std::int64_t capacity, Clock::time_point now) const
{
    return static_cast<std::size_t>(std::max<std::int64_t>(0, capacity - (written_ - played(now))));
}

void RealTimeConsumer::settle(Clock::time_point now)
{
    // Only a starved sink is rebased: rebasing on every write would lose a fraction of a
    // frame each time and let the clock drift.
    if (!playing_ || played(now) < written_)
        return;
    base_ = written_;
    baseTime_ = now;
}

}  // namespace media
