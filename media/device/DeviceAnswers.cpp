/*
 * Answers each query by a switch on the item, returning the error code and passing the number out
 * through value. A file counts as a single track, numbered 1. Whether it has video decides the
 * time format and the device type, and whether a frame rate exists at all.
 */
#include "device/DeviceAnswers.h"

#include <algorithm>
#include <cmath>

namespace media {

MCIERROR statusOf(const MediaInfo& info, DeviceStanding standing, std::uint32_t flags, std::uint32_t item,
                  std::uint32_t track, std::uint32_t* value)
{
    switch (item) {
    case MCI_STATUS_LENGTH:
        // The track number counts only when MCI_TRACK is set; otherwise it is ignored.
        if ((flags & MCI_TRACK) && track != 1)
            return MCIERR_OUTOFRANGE;
        *value = static_cast<std::uint32_t>(info.length);
        return MCIERR_NO_ERROR;
    case MCI_STATUS_POSITION:
        // With MCI_TRACK the question is where the track starts, which is 0 for the only one, not
        // where the device stands.
        if (flags & MCI_TRACK) {
            if (track != 1)
                return MCIERR_OUTOFRANGE;
            *value = 0;
            return MCIERR_NO_ERROR;
        }
        *value = static_cast<std::uint32_t>(std::clamp<std::int64_t>(standing.position, 0, info.length));
        // The clamp needs a length that is not negative; with length 250, a standing position of
        // 260 is reported as 250.
        return MCIERR_NO_ERROR;
    case MCI_STATUS_NUMBER_OF_TRACKS:
        *value = 1;
        return MCIERR_NO_ERROR;
    case MCI_STATUS_MODE:
        *value = modeReported(standing.mode);
        return MCIERR_NO_ERROR;
    case MCI_STATUS_TIME_FORMAT:
        *value = info.hasVideo ? MCI_FORMAT_FRAMES : MCI_FORMAT_MILLISECONDS;
        return MCIERR_NO_ERROR;
    case MCI_DGV_STATUS_FRAME_RATE:
        // The rate is given in thousandths of a frame per second, rounded to nearest, so 29.97
        // becomes 29970.
        if (!info.hasVideo)
            return MCIERR_UNSUPPORTED_FUNCTION;
        *value = static_cast<std::uint32_t>(std::lround(info.fps * 1000.0));
        return MCIERR_NO_ERROR;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

MCIERROR capabilityOf(const MediaInfo& info, std::uint32_t item, std::uint32_t* value)
{
    switch (item) {
    case MCI_GETDEVCAPS_CAN_PLAY: *value = 1; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_CAN_RECORD: *value = 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_CAN_EJECT: *value = 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_HAS_VIDEO: *value = info.hasVideo ? 1 : 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_HAS_AUDIO: *value = info.hasAudio ? 1 : 0; return MCIERR_NO_ERROR;
    case MCI_GETDEVCAPS_DEVICE_TYPE:
        *value = info.hasVideo ? MCI_DEVTYPE_DIGITAL_VIDEO : MCI_DEVTYPE_WAVEFORM_AUDIO;
        return MCIERR_NO_ERROR;
    default: return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

}  // namespace media
