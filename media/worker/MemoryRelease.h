// Giving memory the engine has freed back to the system: a device's when it closes or its open
// fails, a background search's or preparing's once its decoder is gone, the play decoder's
// when a device standing still lets it go, and what standing still left behind once a play's
// pictures are queued. Decoders, frame pools and picture buffers are freed
// into the C library's heaps, and the heaps keep the pages: a thread's own heap returns nothing
// that lies at its top unless the top outgrows a threshold that large buffers have raised, and a
// trim does not reach it either. With a heap per thread (the default) thirty opens of different
// files grew the process by about sixty megabytes; with one heap for the whole process and a
// trim after each close, by about six (measured with `video-bench --reopen`). Decoding speed did
// not measurably change: threads take their small blocks from per-thread caches and decoders
// their frames from pools.
//
// The allocator fixes its number of heaps for good when a second thread first allocates, and
// Qt starts threads (the X connection's reader) before any device opens, so the limit is set
// while the program starts, before main(): here where the engine is linked in, and by
// EngineLoader.cpp in the player, which loads the engine only later.
//
// Threads: releaseFreedMemory() on the GUI thread after a device's threads have been joined,
// on a background thread once its decoder is gone, and on the media thread once it lets the
// play decoder go or a play's pictures are queued (the trim takes the heap's own lock).
#pragma once

namespace media {

// Trimming walks the whole heap, so it is done when a decoder or a device ends, or once per
// play, never per picture.
void releaseFreedMemory();

}  // namespace media
