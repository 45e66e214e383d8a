// Counts one stream's chunks in an AVI file by walking the chunk headers themselves.
//
// FFmpeg's AVI demuxer passes over empty chunks (a capture program's dropped frame, a muxer's
// repeated one) without a packet or an index entry; only the timestamps of the chunks after
// them show the gap. Empty chunks before the first picture and after the last leave no trace
// at all there, yet each is a frame slot. This walk sees them: it reads the headers between
// two places of the data, stepping into the movi lists (and the RIFF-AVIX parts of OpenDML
// files) and over everything else.
//
// Threads: used by the thread that owns the input.
#pragma once

#include <chrono>
#include <cstdint>

namespace media {

class SafeInput;

class AviChunkWalk {
public:
    AviChunkWalk(const SafeInput& input, int streamNumber);

    struct Count {
        std::int64_t chunks = 0;  // the stream's picture chunks, whole ones only
        bool complete = false;    // the walk got to its end (or to the end of the data)
        std::int64_t leadingEmpty = 0;  // empty ones before the first that is not
    };

    // Where the first movi list's chunks begin; -1 when the file has none.
    std::int64_t moviStart() const;
    // The stream's picture chunks whose headers start in [from, to): `from` must be a chunk
    // header. Walking stops short (not complete) at the deadline or at data that is no chunk.
    Count count(std::int64_t from, std::int64_t to, std::chrono::steady_clock::time_point deadline) const;
    // The end of the stream's picture chunk whose header starts at `at` (padding included);
    // -1 if there is none.
    std::int64_t pictureEnd(std::int64_t at) const;

private:
    struct Header {
        std::uint32_t id = 0;
        std::uint32_t size = 0;
        std::uint32_t listType = 0;  // for RIFF and LIST
    };
    bool read(std::int64_t at, Header* header) const;
    bool isPicture(std::uint32_t id) const;

    const SafeInput& input_;
    char digits_[2];
};

}  // namespace media
