// Giving the memory of a closed device back to the system. A device's decoders, frame pools and
// picture buffers are freed into the C library's heaps when it closes, and the heaps keep the
// pages. With a heap per thread (the default), what a closed device's threads freed stayed
// spread over several heaps and was not returned even by a trim; with one heap for the whole
// process and a trim after each close, thirty opens of different files end a few megabytes
// above the first instead of sixty (measured with `video-bench --reopen`). Decoding speed did
// not measurably change: decoder threads take their small blocks from per-thread caches and
// their frames from pools.
//
// Threads: limitHeaps() on the GUI thread before the first device starts its threads;
// releaseFreedMemory() on the GUI thread after a device's threads have been joined.
#pragma once

namespace media {

void limitHeaps();

// Trimming walks the whole heap, so it is done when a device ends, never per picture.
void releaseFreedMemory();

}  // namespace media
