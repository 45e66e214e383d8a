// Where mci() finds the real layer when no other is installed. The program decides by what it
// links: the tests and the bench link the engine in (LinkedEngine.cpp), the player loads it as
// a shared library on a background thread when the user starts choosing a file
// (EngineLoader.cpp), so neither its window nor its idle memory pays for FFmpeg's and
// PulseAudio's libraries.
//
// Threads: GUI thread only.
#pragma once

namespace media {

class MciLayer;

MciLayer& engineLayer();

// Starts making the engine ready without waiting for it; nothing to do where it is linked in.
void prepareEngine();

}  // namespace media
