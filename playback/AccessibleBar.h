// The transport bar as assistive tools (screen readers, AT-SPI clients) see it: the bar is a
// tool bar whose nine children are its buttons, each an accessible button with a Danish name,
// its enabled, visible and focused state, its place on screen and a press action that runs
// the same path as a mouse click.
//
// Threads: GUI thread only. Qt owns the interfaces (its accessibility cache): the bar's lives
// as long as the player, the buttons' as long as the bar's.
#pragma once

#include "TMPBtnType.h"

#include <QString>

class QAccessibleEvent;

// Makes Qt ask us for the accessible side of every TMediaPlayer. Idempotent.
void installBarAccessibility();

// "Afspil", "Pause", "Stop", "Næste", "Forrige", "Trin frem", "Trin tilbage", "Optag", "Skub ud".
QString accessibleButtonName(TMPBtnType kind);

// The index of a button among the bar's accessible children: its place in bar order, hidden
// buttons included (they are there, marked invisible).
inline int accessibleIndex(TMPBtnType kind) { return int(kind); }

// Tells assistive tools of a change in the bar (a button's focus or state), through Qt, and
// the listener a test has set: Qt passes updates on only while an assistive tool listens,
// which a test without a desktop session cannot arrange.
void announceToAssistiveTools(QAccessibleEvent* event);
using BarAnnouncementListener = void (*)(QAccessibleEvent* event);
void setBarAnnouncementListener(BarAnnouncementListener listener);
