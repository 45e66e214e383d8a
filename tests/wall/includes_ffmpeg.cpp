// Compiled with the media layer's include directories: FFmpeg's header must stop the compile.
#include <libavcodec/avcodec.h>

int wallProbe() { return 0; }
