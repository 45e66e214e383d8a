#include "MciLayer.h"

namespace media {

QEvent::Type MciNotifyEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace media
