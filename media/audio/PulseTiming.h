// What the two halves of PulseAudioOutput share: the stream's timing and the mainloop lock.
// Included only by PulseAudioOutput's own files.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>

namespace media::pulse {

// The server's target buffer for our stream. Short enough that a pause or a seek is heard at
// once, long enough to ride out a busy media thread on two cores.
inline constexpr pa_usec_t kTargetLatencyUs = 80 * PA_USEC_PER_MSEC;
inline constexpr pa_usec_t kMinRequestUs = 20 * PA_USEC_PER_MSEC;
inline constexpr pa_usec_t kPrebufferUs = 10 * PA_USEC_PER_MSEC;
// How often the mainloop tops the server up from the ring and refreshes the position.
inline constexpr pa_usec_t kTickUs = 20 * PA_USEC_PER_MSEC;

// libpulse's automatic timing updates slow down to one every 1.5 s on a steady stream; the
// position is carried forward from the last report for at most kMaxReportAgeUs, so without
// fresher reports the clock would stall and then jump every 1.5 s. Ask every this many ticks.
inline constexpr int kTicksPerTimingRequest = 5;
// When the ring is empty while playing and less than this is left before the server runs
// dry, silence is queued so the stream never underruns (an underrun re-enters prebuffering
// and makes the position stutter).
inline constexpr pa_usec_t kStarvingMarginUs = 20 * PA_USEC_PER_MSEC;

// How far the position is carried forward from the server's last timing report.
inline constexpr pa_usec_t kMaxReportAgeUs = 1000 * PA_USEC_PER_MSEC;
// Reports are asked for every 100 ms: one older than this while the stream plays means the
// server has stopped answering (stopped, swapping, hung), and the output detaches.
inline constexpr pa_usec_t kStallUs = 300 * PA_USEC_PER_MSEC;
inline constexpr std::chrono::microseconds kStall{kStallUs};

class MainloopLock {
public:
    explicit MainloopLock(pa_threaded_mainloop* mainloop) : mainloop_(mainloop) { pa_threaded_mainloop_lock(mainloop_); }
    ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
    MainloopLock(const MainloopLock&) = delete;
    MainloopLock& operator=(const MainloopLock&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
};

inline void dropOperation(pa_operation* operation)
{
    if (operation)
        pa_operation_unref(operation);
}

}  // namespace media::pulse
