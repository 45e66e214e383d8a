// What a device answers to status and capability queries: plain functions of what it knows
// about its file and of where it stands, so the answers are the same whoever asks.
#pragma once

#include "device/DeviceMode.h"
#include "MciLayer.h"
#include "MediaInfo.h"

#include <cstdint>

namespace media {

// Where a device stands when asked.
struct DeviceStanding {
    DeviceMode mode = DeviceMode::Stopped;
    std::int64_t position = 0;
};

// `flags` and `track` as the layer's status() takes them; *value is written only on success.
MCIERROR statusOf(const MediaInfo& info, DeviceStanding standing, std::uint32_t flags, std::uint32_t item,
                  std::uint32_t track, std::uint32_t* value);
MCIERROR capabilityOf(const MediaInfo& info, std::uint32_t item, std::uint32_t* value);

}  // namespace media
