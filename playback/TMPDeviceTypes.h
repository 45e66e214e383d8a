// Device types the player can ask the media layer for by name. dtAutoSelect names none and
// lets the layer choose by the file's content. Pure values.
#pragma once

#include <cstdint>

enum TMPDeviceTypes : std::uint8_t {
    dtAutoSelect,
    dtAVIVideo,
    dtCDAudio,
    dtDAT,
    dtDigitalVideo,
    dtMMMovie,
    dtOther,
    dtOverlay,
    dtScanner,
    dtSequencer,
    dtVCR,
    dtVideodisc,
    dtWaveAudio,
};

// The name the media layer knows the type by; empty for dtAutoSelect.
const char* deviceTypeName(TMPDeviceTypes type);
