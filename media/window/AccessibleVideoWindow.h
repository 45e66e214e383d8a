// The video window as assistive tools see it: a window among the program's top-level windows,
// named by its title (the file's name). Qt takes a plain top-level widget for a client area
// with no role of its own, which a screen reader lists as an unnamed filler.
//
// GUI thread only. Qt owns the interfaces (its accessibility cache).
#pragma once

namespace media {

// Makes Qt ask us for the accessible side of every VideoWindow. Idempotent.
void installVideoWindowAccessibility();

}  // namespace media
