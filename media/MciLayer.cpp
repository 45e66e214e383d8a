#include "MciLayer.h"

#include "FfmpegMci.h"

namespace media {

QEvent::Type MciNotifyEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
MciLayer* installed = nullptr;
}

MciLayer& mci()
{
    if (installed)
        return *installed;
    return FfmpegMci::instance();
}

void setMci(MciLayer* layer) { installed = layer; }

}  // namespace media
