/*
 * Maps each device type to a string literal, so the pointer stays valid and is not the caller's to
 * free.
 */
#include "TMPDeviceTypes.h"

const char* deviceTypeName(TMPDeviceTypes type)
{
    switch (type) {
    case dtAutoSelect: return "";
    case dtAVIVideo: return "AVIVideo";
    case dtCDAudio: return "CDAudio";
    case dtDAT: return "DAT";
    case dtDigitalVideo: return "DigitalVideo";
    case dtMMMovie: return "MMMovie";
    case dtOther: return "Other";
    case dtOverlay: return "Overlay";
    case dtScanner: return "Scanner";
    case dtSequencer: return "Sequencer";
    case dtVCR: return "VCR";
    case dtVideodisc: return "Videodisc";
    case dtWaveAudio: return "WaveAudio";
    }
    // A value outside the enumeration reads the same as dtAutoSelect.
    return "";
}
