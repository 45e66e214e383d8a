/*
 * Picks the layer that commands go to: an installed one, otherwise the engine's.
 */
#include "MciLayer.h"

#include "engine/EngineLayer.h"

namespace media {

namespace {

MciLayer* installed = nullptr;

}  // namespace

MciLayer& mci()
{
    if (installed)
        return *installed;
    return engineLayer();
}

void setMci(MciLayer* layer) { installed = layer; }

}  // namespace media
