// Sound through a PulseAudio server (or PipeWire's pulse service) with libpulse's
// asynchronous API.
//
// Threads: libpulse's threaded mainloop runs every callback on its own thread while holding
// the mainloop lock; those callbacks move samples from the ring to the server. The media
// thread's write()/writableFrames() take only mutex_, so filling the ring never waits for the
// server. Every other call takes the mainloop lock first and mutex_ second, the same order as
// the callbacks, each for a moment.
//
// When the server or the stream fails, the output turns silent: from then on a
// RealTimeConsumer plays out what was queued on the steady clock, starting from the position
// already reached, so the clock neither jumps nor stalls.
#pragma once

#include "AudioOutput.h"
#include "RealTimeConsumer.h"
#include "SampleRing.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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
    bool isReal() const override { return !silent_.load(); }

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

    bool open(const std::string& streamName, Clock::time_point deadline);
    void close();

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
    void goSilentLocked(const char* why);

    const Format format_;
    const std::size_t frameBytes_;
    const std::int64_t ringCapacity_;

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
    std::atomic<bool> silent_{false};

    SampleRing ring_;
    RealTimeConsumer consumer_;
    bool playing_ = false;
    bool endOfStream_ = false;
    std::int64_t realWritten_ = 0;    // frames taken by write() since the last flush
    std::int64_t serverWritten_ = 0;  // frames sent to the server since the last flush, silence included
    std::vector<SilenceRun> silence_;
    bool starving_ = false;
    std::int64_t lowWaterFrames_ = 0;
    mutable std::int64_t lastPosition_ = 0;
    mutable Clock::time_point lastPositionTime_{};
};

}  // namespace media
