// media/audio/: sound output, the only place PulseAudio's headers are included; a PulseAudio
// backend, a silent real-time backend, and the ring between the media thread and them.
//
// Sound output for one open device: a bounded ring of interleaved float samples that a
// backend plays out, and the played-out position that serves as the playback master clock.
//
// Backends: PulseAudio (libpulse asynchronous API, threaded mainloop, never autospawns a
// server) and a null backend that consumes the ring at real-time pace on the steady clock,
// silently. create() falls back to the null backend when no server answers quickly; a
// PulseAudio output whose server stops answering or goes away mid-play carries on silently
// on the steady clock without a jump or a stall in playedFrames(), and takes the sound up
// again when the server answers (a stopped one) or at the next play() (a restarted one).
//
// Threads: write()/writableFrames()/flush()/setEndOfStream() are called by the device's media
// thread; play()/pause()/playedFrames()/drained()/isReal() may be called from any thread.
// Nothing here ever waits for the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

class AudioOutput {
public:
    struct Format {
        int sampleRate = 44100;
        int channels = 2;  // 1..8, interleaved float32
    };

    // Never blocks for more than a fraction of a second and never fails: without a server
    // it returns the null backend. The output starts paused (corked).
    static std::unique_ptr<AudioOutput> create(const Format& format, const std::string& streamName);
    // The null backend on its own (for untimed runs and tests).
    static std::unique_ptr<AudioOutput> createNull(const Format& format);

    virtual ~AudioOutput() = default;

    virtual Format format() const = 0;
    // True while sound really reaches a server (it may turn false and true again).
    virtual bool isReal() const = 0;

    // Copies up to `frames` frames into the ring without blocking; returns how many it took.
    virtual std::size_t write(const float* interleaved, std::size_t frames) = 0;
    virtual std::size_t writableFrames() const = 0;

    // Starts or resumes playing out; pause() holds the position where it is.
    virtual void play() = 0;
    virtual void pause() = 0;

    // Drops everything not yet played (after a seek) and sets the played position to 0.
    virtual void flush() = 0;

    // No more samples will come before the next flush(): play out what is queued.
    virtual void setEndOfStream() = 0;
    // After setEndOfStream(): everything written has been played out.
    virtual bool drained() const = 0;

    // Frames played out since the last flush() (written minus queued minus the server's
    // latency), never decreasing between flushes.
    virtual std::int64_t playedFrames() const = 0;
};

}  // namespace media
