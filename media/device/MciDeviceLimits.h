// How long a device waits for its media thread, in one place for the device's command and
// presentation halves. GUI thread only.
#pragma once

#include <chrono>

namespace media {

inline constexpr auto kWaitLimit = std::chrono::seconds(10);
inline constexpr auto kSoundDecisionLimit = std::chrono::seconds(2);
// Closing waits this long for the media thread to end before it lets it go.
inline constexpr auto kStopLimit = std::chrono::seconds(2);
// A play whose media thread wants a picture and gets none for this long has stopped
// advancing (data gone or garbage) and ends with a failure rather than hold a picture.
inline constexpr auto kStarvedLimit = std::chrono::seconds(1);
// A play that stopped or paused keeps its reader this long before the next moves are
// prepared: going on with the play is the likeliest next press, and it then starts at once.
inline constexpr auto kPrepareAfterPlay = std::chrono::milliseconds(1000);

inline std::chrono::steady_clock::time_point deadlineIn(std::chrono::steady_clock::duration limit)
{
    return std::chrono::steady_clock::now() + limit;
}

}  // namespace media
