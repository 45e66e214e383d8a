/*
 * Opens and closes the server connection and carries out the playback calls. write() puts samples
 * into ring_ under mutex_ alone; callbacks on the mainloop thread move them to the server. When
 * the context or stream fails, the output is detached: consumer_ keeps the clock running until a
 * new stream is ready and attachLocked() hands over. Where both locks are held, the mainloop lock
 * is taken before mutex_, since callbacks already run with it. makeContext() and makeStream() need
 * the mainloop lock held and mutex_ free.
 */
#include "audio/PulseAudioOutput.h"

#include "audio/AudioLog.h"
#include "audio/AudioRingSize.h"
#include "audio/PulseTiming.h"

#include <algorithm>
#include <cstring>

namespace media {

using namespace pulse;

namespace {

// True for failure as well as success, so that open() stops waiting on a refusal instead of using
// up its budget.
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
    // One deadline serves both waits in open(): with a 300 ms budget, a context ready after 200 ms
    // leaves the stream 100 ms.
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
        // Only mutex_ is involved in the wait. The state callbacks run under the mainloop lock, so
        // keeping that here would block the very change being waited for.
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
    // When the ring is empty during play and fewer frames than this are queued, fillLocked() adds
    // silence up to twice the mark.
    lowWaterFrames_ = static_cast<std::int64_t>(pa_usec_to_bytes(kStarvingMarginUs, &sampleSpec_) / frameBytes_);
    timer_ = pa_context_rttime_new(context_, pa_rtclock_now() + kTickUs, &PulseAudioOutput::onTimer, this);
    // From here on the callbacks feed the stream and detach on failure; before, they only record
    // states for the waits above.
    opened_ = true;
    // The server or the stream may have failed while the lock was free.
    if (!PA_CONTEXT_IS_GOOD(contextState_) || !PA_STREAM_IS_GOOD(streamState_))
        detachLocked("the sound server went away", true);
    // True even if just detached: the output then carries on silently and the next play() asks the
    // server again.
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
    // Set before connecting, which can already report a state from inside the call; the callback
    // locks mutex_, hence the short scope above.
    pa_context_set_state_callback(context_, &PulseAudioOutput::onContextState, this);
    return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
}

void PulseAudioOutput::dropContext()
{
    if (!context_)
        return;
    // Disconnecting reports a terminated state. With the callback still set, onContextState()
    // would take that for a lost server and clear reconnecting_ in the middle of play()'s retry.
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
    // The automatic timing updates bring the reports that the position and the stall check rest
    // on; the stream stays corked until play() or attachLocked() releases it.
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

// Copes with a half-finished open() and with a second call, as each handle is checked first. The
// timer and stream go before their context, and the lock is released before the stop, which waits
// for the mainloop thread to end.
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
        // A stream can only be made on a ready context, so the second half of a retry begun in
        // play() happens here.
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
    // opened_ is still false when the first stream gets ready, so this runs for replacements: the
    // clock passes from consumer_ back to the server's reports.
    if (output->opened_ && state == PA_STREAM_READY && output->detached_.load()) {
        output->reconnecting_ = false;
        output->attachLocked();
    }
    output->stateChanged_.notify_all();
}

std::size_t PulseAudioOutput::write(const float* interleaved, std::size_t frames)
{
    if (!interleaved || frames == 0)
        return 0;
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // While detached, samples the clock has passed are dropped to make room: with 48000 written
    // and 24000 in the ring, 24000 were sent; at position 30000 another 6000 go.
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
        // Also checked when already playing, so a repeated play() can retry a lost server;
        // reconnecting_ prevents a second attempt while one is under way.
        look = lost_ && !reconnecting_;
        reconnecting_ = reconnecting_ || look;
        newContext = !PA_CONTEXT_IS_GOOD(contextState_);
    }
    if (!look)
        return;
    // Only asks: the answer comes through the state callbacks, and the sound joins in once
    // a stream is ready.
    bool asked = false;
    // A failed context needs replacing along with its stream, and onContextState() makes the new
    // stream once it is ready; otherwise replacing the stream is enough.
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
    // Has to come before playing_ is cleared: it brings lastPosition_ up to date, which is what
    // positionLocked() returns while paused.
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
    // With realWritten_ and lastPosition_ both 0, positionLocked() is clamped to 0 whatever
    // latency the server still reports.
    realWritten_ = 0;
    streamBase_ = 0;
    lastPosition_ = 0;
    // An empty time tells detachLocked() that there is no reading to extrapolate from.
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
    // Neither side counts filler silence, so feeding it to the server cannot end the stream early.
    return positionLocked() >= realWritten_;
}

std::int64_t PulseAudioOutput::playedFrames() const
{
    MainloopLock pulseLock(mainloop_);
    std::lock_guard lock(mutex_);
    // While attached and playing, with streamBase_ 0, 48000 frames sent, a latency of 4800 and
    // 1200 frames of silence already played give 48000 - 4800 - 1200 = 42000.
    return positionLocked();
}

}  // namespace media
