// Compiled with the media layer's include directories: PulseAudio's header must stop the compile.
#include <pulse/pulseaudio.h>

int wallProbe() { return 0; }
