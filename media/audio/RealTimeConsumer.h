// Book-keeping for a sink that plays out samples at real-time pace on the steady clock: the
// null backend uses it throughout, the PulseAudio backend takes over with it when its
// server goes away. Not thread-safe: the owner serialises every call under its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace media {

class RealTimeConsumer {
public:
    using Clock = std::chrono::steady_clock;

    explicit RealTimeConsumer(int sampleRate);

    // Continues from a known state: `played` of `written` frames already out.
    void resumeFrom(std::int64_t played, std::int64_t written, bool playing, Clock::time_point now);

    void play(Clock::time_point now);
    void pause(Clock::time_point now);
    void flush();
    void addWritten(std::int64_t frames, Clock::time_point now);

    std::int64_t written() const { return written_; }
    std::int64_t played(Clock::time_point now) const;
    bool isPlaying() const { return playing_; }
    // How many more frames fit when at most `capacity` may wait to be played.
    std::size_t room(std::int64_t capacity, Clock::time_point now) const;

private:
    // A starved sink restarts its time base when samples come again, so the silence it
    // "played" while waiting is not counted.
    void settle(Clock::time_point now);

    int sampleRate_;
    bool playing_ = false;
    std::int64_t written_ = 0;
    std::int64_t base_ = 0;  // frames out at baseTime_
    Clock::time_point baseTime_{};
};

}  // namespace media
