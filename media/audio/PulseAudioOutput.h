// Sound through a PulseAudio server (or PipeWire's pulse service) with libpulse's
// asynchronous API.
//
// Threads: libpulse's threaded mainloop runs every callback on its own thread while holding
// the mainloop lock; those callbacks move samples from the ring to the server. The media
// thread's write()/writableFrames() take only mutex_, so filling the ring never waits for the
// server. Every other call takes the mainloop lock first and mutex_ second, the same order as
// the callbacks, each for a moment. No call ever waits for a reply from the server: a server
// that is stopped (SIGSTOP) or overloaded cannot hold up the caller.
//
// When the server stops answering (no timing report for a while as the stream plays), or the
// server or the stream fails, the output detaches: a RealTimeConsumer plays out the ring on
// the steady clock, silently, from the position already reached, so the clock neither jumps
// nor stalls, and the ring keeps the samples that are due next. It attaches again on a fresh
// stream as soon as a stopped server answers, or, after a lost one, when play() finds a
// server again (each play() looks, without waiting); the sound then goes on from the
// position the clock has reached.
#pragma once

#include "audio/AudioOutput.h"
#include "audio/RealTimeConsumer.h"
#include "audio/SampleRing.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

class PulseAudioOutput final : public AudioOutput {
public:
    // nullptr when no server accepts the stream within `budget`; never spawns a server.
    static std::unique_ptr<PulseAudioOutput> connect(const Format& format, const std::string& streamName,
                                                     std::chrono::milliseconds budget);
    ~PulseAudioOutput() override;

    PulseAudioOutput(const PulseAudioOutput&) = delete;
    PulseAudioOutput& operator=(const PulseAudioOutput&) = delete;

    Format format() const override { return format_; }
    bool isReal() const override { return !detached_.load(); }

    std::size_t write(const float* interleaved, std::size_t frames) override;
    std::size_t writableFrames() const override;

    void play() override;
    void pause() override;
    void flush() override;

    void setEndOfStream() override;
    bool drained() const override;

    std::int64_t playedFrames() const override;

private:
    struct SilenceRun {
        std::int64_t start;  // server-side frame index since the last flush
        std::int64_t length;
    };
    using Clock = RealTimeConsumer::Clock;

    explicit PulseAudioOutput(const Format& format);

    bool open(Clock::time_point deadline);
    void close();
    // These four need the mainloop lock but not mutex_: libpulse may call the state
    // callbacks from inside them.
    bool makeStream();
    void dropStream();
    bool makeContext();
    void dropContext();

    static void onContextState(pa_context* context, void* self);
    static void onStreamState(pa_stream* stream, void* self);
    static void onStreamWrite(pa_stream* stream, std::size_t bytes, void* self);
    static void onTimer(pa_mainloop_api* api, pa_time_event* event, const struct timeval* tv, void* self);

    // The *Locked members need the mainloop lock and mutex_, in that order.
    void fillLocked();
    // Asks the server for a fresh timing report now and then (mainloop thread).
    void requestTimingLocked();
    void writeSilenceLocked(std::int64_t frames);
    std::int64_t positionLocked() const;
    struct ServerLatency {
        std::int64_t total;  // frames sent but not yet heard (negative once played past them)
        std::int64_t sink;   // the part of it the sink has already taken from the stream
    };
    // Nothing while the server's indexes are being refreshed.
    std::optional<ServerLatency> latencyFramesLocked() const;
    std::int64_t silenceBeforeLocked(std::int64_t serverFrame) const;
    // The server has not reported for a while although the stream plays.
    bool stalledLocked(Clock::time_point now) const;
    bool serverAnswersLocked() const;
    void detachLocked(const char* why, bool lost);
    void attachLocked();
    // While detached: drops from the ring what the steady clock has played out.
    void trimLocked(Clock::time_point now) const;

    const Format format_;
    const std::size_t frameBytes_;
    const std::int64_t ringCapacity_;
    std::string streamName_;
    pa_sample_spec sampleSpec_{};
    pa_channel_map channelMap_{};

    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    pa_time_event* timer_ = nullptr;
    int ticksSinceTiming_ = 0;  // mainloop thread only

    mutable std::mutex mutex_;
    std::condition_variable stateChanged_;
    pa_context_state_t contextState_ = PA_CONTEXT_UNCONNECTED;
    pa_stream_state_t streamState_ = PA_STREAM_UNCONNECTED;
    bool opened_ = false;
    std::atomic<bool> detached_{false};
    bool lost_ = false;          // the stream or the server failed: play() looks for a server
    bool reconnecting_ = false;  // a new context or stream is on its way

    mutable SampleRing ring_;
    RealTimeConsumer consumer_;
    bool playing_ = false;
    Clock::time_point playingSince_{};
    bool endOfStream_ = false;
    std::int64_t realWritten_ = 0;    // frames taken by write() since the last flush
    std::int64_t streamBase_ = 0;     // frames played before the current stream's first one
    std::int64_t serverWritten_ = 0;  // frames sent to the server since the last flush, silence included
    std::vector<SilenceRun> silence_;
    bool starving_ = false;
    std::int64_t lowWaterFrames_ = 0;
    mutable std::int64_t lastPosition_ = 0;
    mutable Clock::time_point lastPositionTime_{};
};

}  // namespace media
