// Recorded media-layer calls as short text ("step WAIT NOTIFY FRAMES 10; play NOTIFY"), so a
// test can compare a whole sequence of calls with their flags in one line. The flags a call's
// operation knows are named; any other bits show as "+0x…", a failed result as "!code".
#pragma once

#include "FakeMci.h"

#include <QString>

#include <vector>

QString describe(const MciCall& call);
// The calls joined by "; ".
QString describe(const std::vector<MciCall>& calls);
