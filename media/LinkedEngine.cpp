/*
 * Supplies the linked-in FfmpegMci as the engine; nothing needs preparing.
 */
#include "EngineLayer.h"
#include "FfmpegMci.h"

namespace media {

MciLayer& engineLayer() { return FfmpegMci::instance(); }

void prepareEngine() {}

}  // namespace media
