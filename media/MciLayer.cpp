#include "MciLayer.h"

#include "EngineLayer.h"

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
