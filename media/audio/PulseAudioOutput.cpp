#include "PulseAudioOutput.h"

#include "AudioLog.h"
#include "AudioRingSize.h"

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// The server's target buffer for our stream. Short enough that a pause or a seek is heard at
// once, long enough to ride out a busy media thread on two cores.
constexpr pa_usec_t kTargetLatencyUs = 80 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kMinRequestUs = 20 * PA_USEC_PER_MSEC;
constexpr pa_usec_t kPrebufferUs = 10 * PA_USEC_PER_MSEC;
// How often the mainloop tops the server up from the ring and refreshes the position.
constexpr pa_usec_t kTickUs = 20 * PA_USEC_PER_MSEC;

// libpulse's automatic timing updates slow down to one every 1.5 s on a steady stream; the
// position is carried forward from the last report for at most kMaxReportAgeUs, so without
// fresher reports the clock would stall and then jump every 1.5 s. Ask every this many ticks.
constexpr int kTicksPerTimingRequest = 5;
// When the ring is empty while playing and less than this is left before the server runs
// dry, silence is queued so the stream never underruns (an underrun re-enters prebuffering
// and makes the position stutter).
constexpr pa_usec_t kStarvingMarginUs = 20 * PA_USEC_PER_MSEC;

// How far the position is carried forward from the server's last timing report.
constexpr pa_usec_t kMaxReportAgeUs = 1000 * PA_USEC_PER_MSEC;
// Reports are asked for every 100 ms: one older than this while the stream plays means the
// server has stopped answering (stopped, swapping, hung), and the output detaches.
constexpr pa_usec_t kStallUs = 300 * PA_USEC_PER_MSEC;
constexpr std::chrono::microseconds kStall{kStallUs};

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

void dropOperation(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

bool contextSettled(pa_context_state_t state)
{
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
}

bool streamSettled(pa_stream_state_t state)
{
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

}  // namespace

PulseAudioOutput::PulseAudioOutput(const Format& format)
    : format_(format),
      frameBytes_(sizeof(float) * static_cast<std::size_t>(std::max(format.channels, 1))),
      ringCapacity_(audioRingFrames(format.sampleRate)),
      ring_(static_cast<std::size_t>(ringCapacity_), format.channels),
      consumer_(format.sampleRate)
{
}

std::unique_ptr<PulseAudioOutput> PulseAudioOutput::connect(const Format& format, const std::string& streamName,
                                                            std::chrono::milliseconds budget)
{
    if (format.channels < 1 || format.channels > 8 || format.sampleRate <= 0)
        return nullptr;
    std::unique_ptr<PulseAudioOutput> output(new PulseAudioOutput(format));
    output->streamName_ = streamName.empty() ? "Video" : streamName;
    if (!output->open(Clock::now() + budget))
        return nullptr;
    return output;
}

PulseAudioOutput::~PulseAudioOutput()
{
    close();
}

bool PulseAudioOutput::open(Clock::time_point deadline)
{
    sampleSpec_.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec_.rate = static_cast<std::uint32_t>(format_.sampleRate);
    sampleSpec_.channels = static_cast<std::uint8_t>(format_.channels);
    if (!pa_sample_spec_valid(&sampleSpec_))
        return false;
    if (!pa_channel_map_init_extend(&channelMap_, sampleSpec_.channels, PA_CHANNEL_MAP_DEFAULT))
        return false;

    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_)
        return false;
    {
        MainloopLock pulseLock(mainloop_);
        if (!makeContext())
            return false;
    }
    if (pa_threaded_mainloop_start(mainloop_) < 0)
        return false;

    {
        std::unique_lock lock(mutex_);
        if (!stateChanged_.wait_until(lock, deadline, [this] { return contextSettled(contextState_); }))
            return false;
        if (contextState_ != PA_CONTEXT_READY)
            return false;
    }

    {
        MainloopLock pulseLock(mainloop_);
        if (!makeStream())
            return false;
    }

    {
        std::unique_lock lock(mutex_);
        if (!stateChanged_.wait_until(lock, deadline, [this] {
                return !PA_CONTEXT_IS_GOOD(contextState_) || streamSettled(streamState_);
            }))
            return false;
        if (streamState_ != PA_STREAM_READY || contextState_ != PA_CONTEXT_READY)
            return false;
    }

    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    if (const pa_buffer_attr* granted = pa_stream_get_buffer_attr(stream_)) {
        qCDebug(lcAudio, "stream ready: tlength %u, prebuf %u, minreq %u bytes", granted->tlength, granted->prebuf,
                granted->minreq);
    }
    lowWaterFrames_ = static_cast<std::int64_t>(pa_usec_to_bytes(kStarvingMarginUs, &sampleSpec_) / frameBytes_);
    timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTickUs, &PulseAudioOutput::onTimer, this);
    opened_ = true;
    // The server or the stream may have failed while the lock was free.
    if (!PA_CONTEXT_IS_GOOD(contextState_) || !PA_STREAM_IS_GOOD(streamState_))
        detachLocked("the sound server went away", true);
    return true;
}

bool PulseAudioOutput::makeContext()
{
    context_ = pa_context_new(pa_threaded_mainloop_get_api(mainloop_), "Video");
    if (!context_)
        return false;
    {
        std::lock_guard lock(mutex_);
        contextState_ = PA_CONTEXT_UNCONNECTED;
    }
    pa_context_set_state_callback(context_, &PulseAudioOutput::onContextState, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseAudioOutput::dropContext()
{
    if (!context_)
        return;
    pa_context_set_state_callback(context_, nullptr, nullptr);
    if (PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)))
        pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

bool PulseAudioOutput::makeStream()
{
    // PipeWire (through pipewire-pulse) mixes more channels down to fewer without scaling them,
    // so a loud 5.1 track clips on a stereo sink; PulseAudio scales its mix by itself and does
    // not know the property.
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, "channelmix.normalize", "true");
    stream_ = pa_stream_new_with_proplist(context_, streamName_.c_str(), &sampleSpec_, &channelMap_, properties);
    pa_proplist_free(properties);
    if (!stream_)
        return false;
    {
        std::lock_guard lock(mutex_);
        streamState_ = PA_STREAM_UNCONNECTED;
    }
    pa_stream_set_state_callback(stream_, &PulseAudioOutput::onStreamState, this);
    pa_stream_set_write_callback(stream_, &PulseAudioOutput::onStreamWrite, this);

    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kTargetLatencyUs, &sampleSpec_));
    attr.prebuf = static_cast<std::uint32_t>(pa_usec_to_bytes(kPrebufferUs, &sampleSpec_));
    attr.minreq = static_cast<std::uint32_t>(pa_usec_to_bytes(kMinRequestUs, &sampleSpec_));
    attr.fragsize = static_cast<std::uint32_t>(-1);
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_AUTO_TIMING_UPDATE
                                                      | PA_STREAM_ADJUST_LATENCY);
    return pa_stream_connect_playback(stream_, nullptr, &attr, flags, nullptr, nullptr) >= 0;
}

void PulseAudioOutput::dropStream()
{
    if (!stream_)
        return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)))
        pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

void PulseAudioOutput::close()
{
    if (!mainloop_)
        return;
    {
        MainloopLock pulseLock(mainloop_);
        if (timer_) {
            pa_threaded_mainloop_get_api(mainloop_)->time_free(timer_);
            timer_ = nullptr;
        }
        dropStream();
        dropContext();
    }
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
    mainloop_ = nullptr;
}

void PulseAudioOutput::onContextState(pa_context* context, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (context != output->context_)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    bool wantStream = false;
    {
        std::lock_guard lock(output->mutex_);
        output->contextState_ = state;
        if (output->opened_ && !PA_CONTEXT_IS_GOOD(state)) {
            output->reconnecting_ = false;
            output->detachLocked("the sound server went away", true);
        }
        wantStream = output->opened_ && output->reconnecting_ && state == PA_CONTEXT_READY;
        output->stateChanged_.notify_all();
    }
    if (!wantStream)
        return;
    output->dropStream();
    if (!output->makeStream()) {
        std::lock_guard lock(output->mutex_);
        output->reconnecting_ = false;
    }
}

void PulseAudioOutput::onStreamState(pa_stream* stream, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    if (stream != output->stream_)
        return;
    const pa_stream_state_t state = pa_stream_get_state(stream);
    std::lock_guard lock(output->mutex_);
    output->streamState_ = state;
    if (output->opened_ && !PA_STREAM_IS_GOOD(state)) {
        output->reconnecting_ = false;
        output->detachLocked("the sound stream failed", true);
    }
    if (output->opened_ && state == PA_STREAM_READY && output->detached_.load()) {
        output->reconnecting_ = false;
        output->attachLocked();
    }
    output->stateChanged_.notify_all();
}

void PulseAudioOutput::onStreamWrite(pa_stream*, std::size_t, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    std::lock_guard lock(output->mutex_);
    if (output->opened_)
        output->fillLocked();
}

void PulseAudioOutput::onTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self)
{
    auto* output = static_cast<PulseAudioOutput*>(self);
    bool replace = false;
    {
        std::lock_guard lock(output->mutex_);
        if (!output->detached_.load()) {
            output->fillLocked();
            output->positionLocked();
            output->requestTimingLocked();
            if (output->stalledLocked(Clock::now()))
                output->detachLocked("the sound server stopped answering", false);
        } else if (!output->lost_ && !output->reconnecting_) {
            // The stalled stream's reports tell when the server answers again; its queue
            // then holds sound long due, so a fresh stream takes over.
            output->requestTimingLocked();
            replace = output->serverAnswersLocked();
            output->reconnecting_ = replace;
        }
    }
    if (replace) {
        output->dropStream();
        if (!output->makeStream()) {
            std::lock_guard lock(output->mutex_);
            output->reconnecting_ = false;
            output->lost_ = true;
        }
    }
    if (output->context_)
        pa_context_rttime_restart(output->context_, output->timer_, pa_rtclock_now() + kTickUs);
}

void PulseAudioOutput::requestTimingLocked()
{
    if (++ticksSinceTiming_ < kTicksPerTimingRequest || !stream_ || streamState_ != PA_STREAM_READY)
        return;
    ticksSinceTiming_ = 0;
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr))
        pa_operation_unref(op);
}

bool PulseAudioOutput::stalledLocked(Clock::time_point now) const
{
    if (!playing_ || now - playingSince_ < kStall || !stream_ || streamState_ != PA_STREAM_READY)
        return false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    return !timing || pa_timeval_age(&timing->timestamp) > kStallUs;
}

bool PulseAudioOutput::serverAnswersLocked() const
{
    if (!stream_ || streamState_ != PA_STREAM_READY)
        return false;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    return timing && pa_timeval_age(&timing->timestamp) < kStallUs;
}

void PulseAudioOutput::fillLocked()
{
    if (detached_.load() || !stream_ || streamState_ != PA_STREAM_READY)
        return;
    std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == static_cast<std::size_t>(-1))
        return;

    while (ring_.sizeFrames() > 0 && writable >= frameBytes_) {
        void* buffer = nullptr;
        std::size_t bytes = std::min(writable, ring_.sizeFrames() * frameBytes_);
        if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || !buffer)
            return;
        const std::size_t frames = ring_.pop(static_cast<float*>(buffer), bytes / frameBytes_);
        if (frames == 0) {
            pa_stream_cancel_write(stream_);
            return;
        }
        if (pa_stream_write(stream_, buffer, frames * frameBytes_, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        serverWritten_ += static_cast<std::int64_t>(frames);
        writable -= frames * frameBytes_;
        starving_ = false;
    }

    if (!playing_ || ring_.sizeFrames() > 0 || writable < frameBytes_)
        return;
    // Only the stream's own queue counts here: what the sink has already taken cannot save
    // the stream from running dry.
    const auto latency = latencyFramesLocked();
    if (!latency)
        return;
    const std::int64_t queued = latency->total - latency->sink;
    if (queued >= lowWaterFrames_)
        return;
    writeSilenceLocked(std::min<std::int64_t>(2 * lowWaterFrames_ - queued,
                                              static_cast<std::int64_t>(writable / frameBytes_)));
}

void PulseAudioOutput::writeSilenceLocked(std::int64_t frames)
{
    if (frames <= 0)
        return;
    void* buffer = nullptr;
    std::size_t bytes = static_cast<std::size_t>(frames) * frameBytes_;
    if (pa_stream_begin_write(stream_, &buffer, &bytes) < 0 || !buffer)
        return;
    bytes -= bytes % frameBytes_;
    if (bytes == 0) {
        pa_stream_cancel_write(stream_);
        return;
    }
    std::memset(buffer, 0, bytes);
    if (pa_stream_write(stream_, buffer, bytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
        return;
    const auto written = static_cast<std::int64_t>(bytes / frameBytes_);
    if (!starving_ && !endOfStream_)
        qCDebug(lcAudio, "the ring ran dry while playing; feeding the server silence");
    starving_ = true;
    if (!silence_.empty() && silence_.back().start + silence_.back().length == serverWritten_)
        silence_.back().length += written;
    else
        silence_.push_back({serverWritten_, written});
    serverWritten_ += written;
}

std::optional<PulseAudioOutput::ServerLatency> PulseAudioOutput::latencyFramesLocked() const
{
    // Computed from the server's last report plus the steady progress since, rather than with
    // libpulse's interpolation: that estimate starts a stream that was prepared while corked
    // several tens of milliseconds ahead of the sound, and being monotonic it then stalls.
    if (!stream_ || streamState_ != PA_STREAM_READY)
        return std::nullopt;
    const pa_timing_info* timing = pa_stream_get_timing_info(stream_);
    if (!timing || timing->write_index_corrupt || timing->read_index_corrupt)
        return std::nullopt;
    const pa_sample_spec* sampleSpec = pa_stream_get_sample_spec(stream_);
    const auto bytesToFrames = [this, sampleSpec](pa_usec_t us) {
        return static_cast<std::int64_t>(pa_usec_to_bytes(us, sampleSpec) / frameBytes_);
    };
    const std::int64_t sink = bytesToFrames(timing->sink_usec);
    std::int64_t latency = (timing->write_index - timing->read_index) / static_cast<std::int64_t>(frameBytes_) + sink;
    // A report older than the automatic refresh interval allows means the server has stopped
    // answering; the clock must not run on without it for long.
    if (timing->playing)
        latency -= bytesToFrames(std::min(pa_timeval_age(&timing->timestamp), kMaxReportAgeUs));
    return ServerLatency{latency, std::min(sink, std::max<std::int64_t>(latency, 0))};
}

std::int64_t PulseAudioOutput::silenceBeforeLocked(std::int64_t serverFrame) const
{
    std::int64_t total = 0;
    for (const SilenceRun& run : silence_)
        total += std::clamp<std::int64_t>(serverFrame - run.start, 0, run.length);
    return total;
}

std::int64_t PulseAudioOutput::positionLocked() const
{
    const auto now = Clock::now();
    if (detached_.load())
        return consumer_.played(now);
    // Paused holds the position where pause() found it: the server's reports still move a
    // little while the cork takes effect.
    if (!playing_)
        return lastPosition_;
    const auto latency = latencyFramesLocked();
    if (!latency)
        return lastPosition_;
    const std::int64_t serverPlayed = serverWritten_ - latency->total;
    const std::int64_t real = streamBase_ + serverPlayed - silenceBeforeLocked(serverPlayed);
    lastPosition_ = std::clamp(real, lastPosition_, realWritten_);
    lastPositionTime_ = now;
    return lastPosition_;
}

void PulseAudioOutput::detachLocked(const char* why, bool lost)
{
    lost_ = lost_ || lost;
    if (detached_.load())
        return;
    const auto now = Clock::now();
    std::int64_t position = lastPosition_;
    // The server stopped answering at some point since the last reading; assume it played on
    // until now, as a real device would have, rather than holding the clock back.
    if (playing_ && lastPositionTime_ != Clock::time_point{}) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - lastPositionTime_).count();
        position += elapsed * format_.sampleRate / 1000000;
    }
    position = std::min(position, realWritten_);
    silence_.clear();
    consumer_.resumeFrom(position, realWritten_, playing_, now);
    detached_.store(true);
    trimLocked(now);
    qCInfo(lcAudio, "%s; playing on silently", why);
}

void PulseAudioOutput::attachLocked()
{
    const auto now = Clock::now();
    trimLocked(now);
    // The new stream starts with the oldest sample still in the ring: normally the one the
    // clock has reached; if the old server took samples beyond it, those are lost and the
    // clock moves on over them.
    streamBase_ = realWritten_ - static_cast<std::int64_t>(ring_.sizeFrames());
    serverWritten_ = 0;
    silence_.clear();
    starving_ = false;
    lastPosition_ = std::max(streamBase_, consumer_.played(now));
    lastPositionTime_ = now;
    // The new stream's first timing report is still on its way.
    playingSince_ = now;
    ticksSinceTiming_ = 0;
    detached_.store(false);
    lost_ = false;
    if (playing_)
        dropOperation(pa_stream_cork(stream_, 0, nullptr, nullptr));
    fillLocked();
    qCInfo(lcAudio, "the sound server answers; sound goes on");
}

void PulseAudioOutput::trimLocked(Clock::time_point now) const
{
    if (!detached_.load())
        return;
    const std::int64_t sent = realWritten_ - static_cast<std::int64_t>(ring_.sizeFrames());
    const std::int64_t due = consumer_.played(now) - sent;
    if (due > 0)
        ring_.drop(static_cast<std::size_t>(due));
}

std::size_t PulseAudioOutput::write(const float* interleaved, std::size_t frames)
{
    if (!interleaved || frames == 0)
        return 0;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    trimLocked(now);
    const std::size_t taken = ring_.push(interleaved, frames);
    realWritten_ += static_cast<std::int64_t>(taken);
    if (detached_.load())
        consumer_.addWritten(static_cast<std::int64_t>(taken), now);
    return taken;
}

std::size_t PulseAudioOutput::writableFrames() const
{
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    trimLocked(now);
    return ring_.freeFrames();
}

void PulseAudioOutput::play()
{
    MainloopLock pulseLock(mainloop_);
    bool look = false;
    bool newContext = false;
    {
        std::lock_guard lock(mutex_);
        if (!playing_) {
            const auto now = Clock::now();
            playing_ = true;
            playingSince_ = now;
            // The position was held while paused; the time since does not count.
            lastPositionTime_ = now;
            if (detached_.load())
                consumer_.play(now);
            else
                dropOperation(pa_stream_cork(stream_, 0, nullptr, nullptr));
            fillLocked();
        }
        look = lost_ && !reconnecting_;
        reconnecting_ = reconnecting_ || look;
        newContext = !PA_CONTEXT_IS_GOOD(contextState_);
    }
    if (!look)
        return;
    // Only asks: the answer comes through the state callbacks, and the sound joins in once
    // a stream is ready.
    bool asked = false;
    if (newContext) {
        dropStream();
        dropContext();
        asked = makeContext();
    } else {
        dropStream();
        asked = makeStream();
    }
    if (!asked) {
        std::lock_guard lock(mutex_);
        reconnecting_ = false;
    }
}

void PulseAudioOutput::pause()
{
    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    if (!playing_)
        return;
    if (detached_.load()) {
        playing_ = false;
        consumer_.pause(Clock::now());
        return;
    }
    positionLocked();
    playing_ = false;
    dropOperation(pa_stream_cork(stream_, 1, nullptr, nullptr));
}

void PulseAudioOutput::flush()
{
    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    endOfStream_ = false;
    ring_.clear();
    realWritten_ = 0;
    streamBase_ = 0;
    lastPosition_ = 0;
    lastPositionTime_ = Clock::time_point{};
    if (detached_.load()) {
        consumer_.flush();
        return;
    }
    dropOperation(pa_stream_flush(stream_, nullptr, nullptr));
    serverWritten_ = 0;
    silence_.clear();
    starving_ = false;
}

void PulseAudioOutput::setEndOfStream()
{
    std::lock_guard lock(mutex_);
    endOfStream_ = true;
}

bool PulseAudioOutput::drained() const
{
    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    if (!endOfStream_)
        return false;
    return positionLocked() >= realWritten_;
}

std::int64_t PulseAudioOutput::playedFrames() const
{
    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    return positionLocked();
}

}  // namespace media
