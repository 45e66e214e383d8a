// Utf8Locale: makes the C library's character set UTF-8 for the whole run when the environment
// gives another one or none at all (no LANG in bare containers, CI runners, `env -i`).
//
// Qt writes a window's title twice: as UTF-8 (_NET_WM_NAME) and, for older X tools and
// taskbars, through Xlib in the C library's character set (WM_NAME). Under the plain "C" locale
// Xlib takes Qt's UTF-8 bytes for Latin-1, and "Åbn" reads "Ã\205bn". The program's texts are
// Danish whatever the user's language, so it needs a character set that can say them.
//
// Call it in main before the application object is made: Qt applies the environment's
// locale itself when it starts. Only the character set changes; other categories stay as the
// environment says, unless LC_ALL overrides them all with a non-UTF-8 locale.
#pragma once

// True when the environment's locale has a UTF-8 character set.
bool environmentLocaleIsUtf8();

// When it has not, points LC_CTYPE (or LC_ALL, when that is set) at a UTF-8 locale the system
// has, C.UTF-8 first. Returns whether the environment's locale is UTF-8 afterwards.
bool useUtf8Locale();
