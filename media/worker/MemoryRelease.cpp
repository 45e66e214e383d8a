/*
 * Limits malloc to one arena during static initialisation; trims on request.
 */
#include "worker/MemoryRelease.h"

#include <malloc.h>

namespace media {

namespace {

const int oneHeap = mallopt(M_ARENA_MAX, 1);

}  // namespace

void releaseFreedMemory()
{
    // Zero asks for no spare padding at the heap's top.
    malloc_trim(0);
}

}  // namespace media
