// How a codec tag (a container's four-byte code for a format) is named to the user: its four
// characters when they read as a name, otherwise the number in hexadecimal as the file holds it.
// Pure function; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace media {

std::string codecTagText(std::uint32_t tag);

}  // namespace media
