/*
 * Derives the enabled set as a chain: an open gives the first set, and each click or stop notice
 * computes the next from the current one. After the open only Play, Record, Pause and Stop change;
 * the other five keep their open-time state.
 */
#include "AutoEnable.h"

#include <MciLayer.h>

bool deviceTypeCanStep(std::uint32_t t)
{
    return t == media::MCI_DEVTYPE_VCR || t == media::MCI_DEVTYPE_OVERLAY || t == media::MCI_DEVTYPE_ANIMATION ||
           t == media::MCI_DEVTYPE_DIGITAL_VIDEO;
}

TButtonSet enabledAfterOpen(const DeviceCaps& caps)
{
    TButtonSet s{btNext, btPrev};
    s.set(btStep, caps.canStep).set(btBack, caps.canStep);
    s.set(btPlay, caps.canPlay);
    s.set(btRecord, caps.canRecord);
    s.set(btEject, caps.canEject);
    return s;
}

TButtonSet afterPlaying(TButtonSet set)
{
    return set.remove(btPlay).remove(btRecord).add(btPause).add(btStop);
}

namespace {
// Only adds: a button the device cannot serve is left as it was.
TButtonSet addPlayable(TButtonSet set, const DeviceCaps& caps)
{
    if (caps.canPlay)
        set.add(btPlay);
    if (caps.canRecord)
        set.add(btRecord);
    return set;
}
}  // namespace

TButtonSet afterStopped(TButtonSet set, const DeviceCaps& caps)
{
    return addPlayable(set, caps).remove(btPause).remove(btStop);
}

TButtonSet afterClick(TButtonSet set, TMPBtnType button, const DeviceCaps& caps)
{
    switch (button) {
    case btPlay:
    case btRecord:
        return afterPlaying(set);
    case btPause:
        // Pause and Stop stay enabled, since a second Pause click resumes.
        return addPlayable(set, caps);
    case btStop:
    case btNext:
    case btPrev:
    case btStep:
    case btBack:
    case btEject:
        return afterStopped(set, caps);
    }
    return set;
}
