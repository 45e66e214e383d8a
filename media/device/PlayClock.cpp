/*
 * Computes media time as a base plus what has passed since, counted in the sound output's played
 * frames or on the steady clock. start() sets the bases, stop() freezes the value and resume()
 * starts again from it. nowLocked() expects the caller to hold the mutex.
 */
#include "device/PlayClock.h"

#include "audio/AudioOutput.h"

namespace media {

void PlayClock::setAudio(AudioOutput* output, int sampleRate)
{
    std::lock_guard lock(mutex_);
    audio_ = output;
    rate_ = sampleRate > 0 ? sampleRate : 1;
}

void PlayClock::start(double seconds)
{
    std::lock_guard lock(mutex_);
    running_ = true;
    base_ = seconds;
    since_ = Clock::now();
    audioFinished_ = false;
    // Frames played before the start are subtracted: start(10) with 48000 frames played at 48000
    // Hz gives 9, and 9 + 1 reads 10.
    if (audio_)
        audioBase_ = seconds - double(audio_->playedFrames()) / rate_;
}

void PlayClock::resume()
{
    // start() takes the same non-recursive mutex, so the lock must be gone before that call.
    double from = 0.0;
    {
        std::lock_guard lock(mutex_);
        from = frozen_;
    }
    start(from);
}

void PlayClock::stop()
{
    std::lock_guard lock(mutex_);
    if (!running_)
        return;
    frozen_ = nowLocked();
    running_ = false;
}

bool PlayClock::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

double PlayClock::now() const
{
    std::lock_guard lock(mutex_);
    if (!running_)
        return frozen_;
    return nowLocked();
}

double PlayClock::nowLocked() const
{
    if (audio_ && !audioFinished_) {
        const double value = audioBase_ + double(audio_->playedFrames()) / rate_;
        if (!audio_->drained())
            return value;
        // The sound has played out: the pictures go on by the system clock.
        audioFinished_ = true;
        base_ = value;
        since_ = Clock::now();
    }
    return base_ + std::chrono::duration<double>(Clock::now() - since_).count();
}

}  // namespace media
