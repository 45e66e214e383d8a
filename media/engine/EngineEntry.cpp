// The one name the engine library shows the program that loads it (engine.map hides the rest).
#include "device/EngineMci.h"

extern "C" __attribute__((visibility("default"))) media::MciLayer* video_engine_layer()
{
    return &media::EngineMci::instance();
}
