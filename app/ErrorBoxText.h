// Texts of the two error boxes. Pure functions, any thread.
#pragma once

#include <QString>

// The error box's text: the message, with "." appended when it is not empty and its last
// character sorts after "." as an unsigned byte. The byte is the last one of the message's
// UTF-8 form, so every letter outside ASCII counts as greater, as it would in any 8-bit code page.
QString errorBoxText(const QString& message);

// The text of the box shown when start-up fails: the error's class name, the program's file
// name, the place where it was raised (eight hexadecimal digits) and the message, with "."
// appended unless it is empty or already ends in ".".
QString startupFailureText(const QString& className, const QString& moduleName, quintptr address,
                           const QString& message);
