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
    return "?";
}
