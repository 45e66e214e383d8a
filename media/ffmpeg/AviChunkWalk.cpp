/*
 * Moves through the file from chunk header to chunk header, going by the sizes they give.
 * moviStart() finds where the chunks begin, count() tallies a stream's picture chunks between two
 * places, and pictureEnd() steps past a single one. They share read(), which refuses bytes that do
 * not look like a header.
 */
#include "ffmpeg/AviChunkWalk.h"

#include "ffmpeg/SafeInput.h"

namespace media {

namespace {

// The first character goes in the lowest byte, matching what le32() makes of the file's bytes:
// "RIFF" is 0x46464952 in both.
constexpr std::uint32_t fourcc(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16
        | std::uint32_t(std::uint8_t(d)) << 24;
}

constexpr std::uint32_t kRiff = fourcc('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = fourcc('L', 'I', 'S', 'T');
constexpr std::uint32_t kMovi = fourcc('m', 'o', 'v', 'i');
constexpr std::uint32_t kRec = fourcc('r', 'e', 'c', ' ');
// RIFF and LIST carry a four-byte type after name and size, so their contents start at 12; other
// chunks' data starts at 8.
constexpr std::int64_t kRiffHeader = 12;
constexpr std::int64_t kChunkHeader = 8;

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Chunk names are four printable characters; anything else is not a chunk header.
bool plausible(std::uint32_t id)
{
    for (int i = 0; i < 4; ++i) {
        const auto c = std::uint8_t(id >> (8 * i));
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

}  // namespace

AviChunkWalk::AviChunkWalk(const SafeInput& input, int streamNumber) : input_(input)
{
    // The number becomes two decimal digits: stream 3 matches chunks such as "03dc".
    digits_[0] = char('0' + (streamNumber / 10) % 10);
    digits_[1] = char('0' + streamNumber % 10);
}

bool AviChunkWalk::read(std::int64_t at, Header* header) const
{
    std::uint8_t bytes[12];
    const std::int64_t got = input_.readAt(at, bytes, sizeof bytes);
    // Near the end of the data 8 to 11 bytes are still a whole plain header; only the list type is
    // then left at 0.
    if (got < kChunkHeader)
        return false;
    header->id = le32(bytes);
    header->size = le32(bytes + 4);
    header->listType = got >= kRiffHeader ? le32(bytes + 8) : 0;
    return plausible(header->id);
}

// A picture chunk: the stream's two digits, then "dc" (compressed) or "db" (uncompressed).
// Palette changes ("pc") and other chunks of the stream are no frame slots.
bool AviChunkWalk::isPicture(std::uint32_t id) const
{
    const char c[4] = {char(id), char(id >> 8), char(id >> 16), char(id >> 24)};
    return c[0] == digits_[0] && c[1] == digits_[1] && c[2] == 'd' && (c[3] == 'c' || c[3] == 'b');
}

std::int64_t AviChunkWalk::moviStart() const
{
    Header header;
    if (!read(0, &header) || header.id != kRiff)
        return -1;
    std::int64_t at = kRiffHeader;
    // The limit of 4096 chunks bounds the search in a file that has no movi list near its start.
    for (int chunks = 0; chunks < 4096 && read(at, &header); ++chunks) {
        if (header.id == kList && header.listType == kMovi)
            return at + kRiffHeader;
        // Chunks are padded to an even length: size 5 takes 8 + 5 + 1 = 14 bytes.
        at += kChunkHeader + header.size + (header.size & 1);
    }
    return -1;
}

std::int64_t AviChunkWalk::pictureEnd(std::int64_t at) const
{
    Header header;
    if (!read(at, &header) || !isPicture(header.id))
        return -1;
    return at + kChunkHeader + header.size + (header.size & 1);
}

AviChunkWalk::Count AviChunkWalk::count(std::int64_t from, std::int64_t to,
                                        std::chrono::steady_clock::time_point deadline) const
{
    Count counted;
    const std::int64_t end = input_.dataEnd();
    std::int64_t at = from;
    for (std::int64_t steps = 0;; ++steps) {
        if (at >= to) {
            // A walk that does not land on `to` went astray.
            counted.complete = at == to || to >= end;
            return counted;
        }
        // The clock is read only on every 1024th step, to keep the walk cheap. Past the deadline
        // the count so far is returned as not complete.
        if ((steps & 1023) == 1023 && std::chrono::steady_clock::now() > deadline)
            return counted;
        if (at + kChunkHeader > end) {
            counted.complete = true;  // the data ends here
            return counted;
        }
        Header header;
        if (!read(at, &header))
            return counted;
        if (header.id == kRiff || (header.id == kList && (header.listType == kMovi || header.listType == kRec))) {
            // Only the list's own header is passed, so its chunks come up next in the same loop
            // and no nesting has to be tracked. Lists of other types are stepped over whole.
            at += kRiffHeader;
            continue;
        }
        const std::int64_t dataEnd = at + kChunkHeader + header.size;
        if (isPicture(header.id)) {
            if (dataEnd > end) {
                counted.complete = true;  // cut off inside this chunk: it does not count
                return counted;
            }
            // The two counts are equal only while every picture so far was empty: sizes 0, 0, 500,
            // 0 give chunks 4 and leadingEmpty 2.
            if (header.size == 0 && counted.leadingEmpty == counted.chunks)
                ++counted.leadingEmpty;
            ++counted.chunks;
        }
        at = dataEnd + (header.size & 1);
    }
}

}  // namespace media
