#include "ffmpeg/CodecTag.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cstdio>

namespace media {

namespace {

bool readable(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'
           || c == '-' || c == '_';
}

}  // namespace

std::string codecTagText(std::uint32_t tag)
{
    // The first byte in the file is the lowest of the number.
    std::string chars;
    for (int i = 0; i < 4; ++i)
        chars.push_back(char((tag >> (8 * i)) & 0xff));
    bool printable = chars.front() != ' ';
    for (char c : chars)
        printable = printable && readable(c);
    if (printable) {
        // Short names are padded with spaces: "MP4 " is MP4.
        chars.erase(chars.find_last_not_of(' ') + 1);
        return chars;
    }
    char hex[11];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(tag));
    return hex;
}

std::string codecName(const AVCodecParameters* par)
{
    if (par->codec_id != AV_CODEC_ID_NONE)
        return avcodec_get_name(par->codec_id);
    if (par->codec_tag == 0)
        return {};
    return codecTagText(par->codec_tag);
}

}  // namespace media
