// The playback clock of one device, in seconds of media time. Master is the sound output's
// played-out position when the device plays sound, otherwise the steady system clock; when
// the sound ends before the pictures the clock carries on from the sound's last value.
//
// Threads: started and stopped by the GUI thread; read by the GUI thread (presenter) and
// the media thread (dropping pictures that are already late). All members are guarded.
#pragma once

#include <chrono>
#include <mutex>

namespace media {

class AudioOutput;

class PlayClock {
public:
    // nullptr: the system clock. The output must outlive its use here (setAudio(nullptr)).
    void setAudio(AudioOutput* output, int sampleRate);
    // Runs from `seconds`.
    void start(double seconds);
    // Runs on from where it stopped.
    void resume();
    void stop();
    bool running() const;
    double now() const;

private:
    using Clock = std::chrono::steady_clock;
    double nowLocked() const;

    mutable std::mutex mutex_;
    AudioOutput* audio_ = nullptr;
    int rate_ = 0;
    bool running_ = false;
    double frozen_ = 0.0;
    // System clock: value = base_ + (now − since_).
    mutable double base_ = 0.0;
    mutable Clock::time_point since_{};
    // Sound clock: value = audioBase_ + played / rate; falls back to the system clock once
    // the sound has run out.
    double audioBase_ = 0.0;
    mutable bool audioFinished_ = false;
};

}  // namespace media
