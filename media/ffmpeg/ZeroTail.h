// Where the data of a file really ends. Cameras and recorders pre-allocate their files, so
// a recording cut short (a flat battery, a full card) can end in gigabytes of zero bytes.
// Every demuxer read past the last picture would wander through them (the AVI demuxer
// searches them byte by byte for the next chunk), so the file is read as if it ended a
// little after the last non-zero byte.
//
// Zeros in the middle of a damaged file are not a tail: the search samples the whole
// stretch it would cut off and only cuts where every sample is zero as well.
//
// Threads: a pure function over a file descriptor (pread only; the file offset is untouched).
#pragma once

#include <cstdint>

namespace media {

// The size the file is read as: `size` itself unless the file ends in a long run of zero
// bytes, else a point a safe margin past the last non-zero byte (a chunk whose own data
// ends in zeros still fits within it).
std::int64_t dataEndBeforeZeroTail(int fd, std::int64_t size);

}  // namespace media
