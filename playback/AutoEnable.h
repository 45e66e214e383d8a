// Which buttons the bar offers for the open device: the set right after an open, the change
// after each click, and the change when a completion notice finds the device stopped.
// Pure functions over TButtonSet; they look only at the button and the capabilities, never at
// what a command achieved.
#pragma once

#include "TMPBtnType.h"

#include <cstdint>

struct DeviceCaps {
    bool canPlay = false;
    bool canRecord = false;
    bool canEject = false;
    bool hasVideo = false;
    bool canStep = false;
};

// Only the stepping device types (VCR, overlay, animation, digital video) can step.
bool deviceTypeCanStep(std::uint32_t mciDeviceType);

TButtonSet enabledAfterOpen(const DeviceCaps& caps);

// What a Play or Record does to the set (also used when an open finds the device playing).
TButtonSet afterPlaying(TButtonSet set);

// What a notice that finds the device stopped does to the set.
TButtonSet afterStopped(TButtonSet set, const DeviceCaps& caps);

// The change after a click on `button`.
TButtonSet afterClick(TButtonSet set, TMPBtnType button, const DeviceCaps& caps);
