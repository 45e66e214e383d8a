/*
 * Turns button kinds and sets into text, walking kAllButtons so that the order in which buttons
 * were added does not matter.
 */
#include "TMPBtnType.h"

const char* buttonName(TMPBtnType kind)
{
    switch (kind) {
    case btPlay: return "btPlay";
    case btPause: return "btPause";
    case btStop: return "btStop";
    case btNext: return "btNext";
    case btPrev: return "btPrev";
    case btStep: return "btStep";
    case btBack: return "btBack";
    case btRecord: return "btRecord";
    case btEject: return "btEject";
    }
    // Reached only by a value outside the nine kinds.
    return "?";
}

std::string describeButtons(TButtonSet set)
{
    std::string out;
    for (auto k : kAllButtons) {
        if (!set.contains(k))
            continue;
        // An empty set therefore yields an empty string.
        if (!out.empty())
            out += ',';
        out += buttonName(k);
    }
    return out;
}
