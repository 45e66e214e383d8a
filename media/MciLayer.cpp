#include "MciLayer.h"

namespace media {

QEvent::Type MciNotifyEvent::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

namespace {
MciLayer* installed = nullptr;
}

// Placeholder until the FFmpeg engine lands: refuses every open.
class RefusingMci final : public MciLayer {
public:
    MCIERROR open(std::uint32_t, const MciOpenParams&, QObject*, MCIDEVICEID*) override { return MCIERR_UNKNOWN_FORMAT; }
    MCIERROR close(MCIDEVICEID, std::uint32_t, QObject*) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR play(MCIDEVICEID, std::uint32_t, QObject*, std::uint32_t, std::uint32_t) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR record(MCIDEVICEID, std::uint32_t, QObject*, std::uint32_t, std::uint32_t) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR stop(MCIDEVICEID, std::uint32_t, QObject*) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR pause(MCIDEVICEID, std::uint32_t, QObject*) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR resume(MCIDEVICEID, std::uint32_t, QObject*) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR seek(MCIDEVICEID, std::uint32_t, QObject*, std::uint32_t) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR step(MCIDEVICEID, std::uint32_t, QObject*, std::uint32_t) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR set(MCIDEVICEID, std::uint32_t, QObject*, std::uint32_t) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR status(MCIDEVICEID, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*) override { return MCIERR_INVALID_DEVICE_ID; }
    MCIERROR getDevCaps(MCIDEVICEID, std::uint32_t, std::uint32_t, std::uint32_t*) override { return MCIERR_INVALID_DEVICE_ID; }
    std::optional<std::string> errorText(MCIERROR code) const override
    {
        if (code == MCIERR_UNKNOWN_FORMAT)
            return "Filen er ikke en video- eller lydfil, som dette program kan læse";
        return std::nullopt;
    }
};

MciLayer& mci()
{
    if (installed)
        return *installed;
    static RefusingMci real;
    return real;
}

void setMci(MciLayer* layer) { installed = layer; }

}  // namespace media
