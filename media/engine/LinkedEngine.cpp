/*
 * Hands out the EngineMci singleton directly, with no loader between.
 */
#include "engine/EngineLayer.h"
#include "device/EngineMci.h"

namespace media {

MciLayer& engineLayer() { return EngineMci::instance(); }

void prepareEngine() {}

}  // namespace media
