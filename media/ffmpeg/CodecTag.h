// How a codec tag (a container's four-byte code for a format) is named to the user: its four
// characters when they read as a name, otherwise the number in hexadecimal as the file holds it.
// A stream's codec is named by FFmpeg's name for it, or by its tag when FFmpeg knows none.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>

struct AVCodecParameters;

namespace media {

std::string codecTagText(std::uint32_t tag);
// Empty when the stream names no codec at all.
std::string codecName(const AVCodecParameters* par);

}  // namespace media
