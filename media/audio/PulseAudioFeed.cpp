// PulseAudioOutput's feeding and timing half: the mainloop's tick and write callbacks that
// move samples from the ring to the server, and the played-out position from the server's
// timing reports (carried forward between reports, and by the steady clock when detached).
#include "audio/PulseAudioOutput.h"

#include "audio/AudioLog.h"
#include "audio/PulseTiming.h"

#include <algorithm>
#include <cstring>

namespace media {

using namespace pulse;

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

}  // namespace media
