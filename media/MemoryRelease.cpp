/*
 * Thin wrappers over two glibc allocator calls, both acting process-wide.
 */
#include "MemoryRelease.h"

#include <malloc.h>

namespace media {

void limitHeaps()
{
    mallopt(M_ARENA_MAX, 1);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

}  // namespace media
