#include "Utf8Locale.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string>
#include <strings.h>

namespace {

// Reads the character set the environment asks for, and leaves the C library's own locale as
// it found it (the application object applies the environment when it is made).
bool utf8Environment()
{
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string restore = before ? before : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "")) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, restore.c_str());
    return utf8;
}

}  // namespace

bool environmentLocaleIsUtf8()
{
    return utf8Environment();
}

bool useUtf8Locale()
{
    if (utf8Environment())
        return true;
    const char* all = std::getenv("LC_ALL");
    const char* variable = all && *all ? "LC_ALL" : "LC_CTYPE";
    const char* old = std::getenv(variable);
    const bool hadOld = old != nullptr;
    const std::string oldValue = hadOld ? old : "";
    for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        setenv(variable, candidate, 1);
        if (utf8Environment())
            return true;
    }
    // None there: the environment stays as it was rather than naming a locale that fails.
    if (hadOld)
        setenv(variable, oldValue.c_str(), 1);
    else
        unsetenv(variable);
    return false;
}
