// Pixel buffers for converted pictures, recycled. The first touch of a fresh 1080p buffer
// costs thousands of page faults, more than converting a picture into it; played pictures
// all have one size, so their buffers go round instead. Large buffers ask the kernel for huge
// pages, so even a fresh one faults a few times instead of thousands. Only buffers of the
// size last asked for are kept: a still shown at the picture's own size between plays at the
// window's size would otherwise hold idle full-size buffers through the next play.
//
// Threads: make() on the converting thread; the buffers come back from whichever thread
// drops the last copy of an image, so the free list has its own lock. Images keep the pool
// alive, so a pool outlives its converter while a picture of it is shown; once retired it
// keeps no spares.
#pragma once

#include <QImage>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

namespace media {

class ImageBuffers : public std::enable_shared_from_this<ImageBuffers> {
public:
    static std::shared_ptr<ImageBuffers> create();
    ~ImageBuffers();

    // An RGB32 image for swscale to write into. Its SIMD converters store whole blocks of
    // pixels and can run past the end of the last row; the buffer leaves room for that.
    QImage make(int width, int height);
    // Buffers given back and kept for the next make().
    std::size_t spareCount();
    // No more make() will come (its converter is gone): the spares go, and buffers given back
    // from now on go too. Images still shown keep only their own.
    void retire();

private:
    ImageBuffers() = default;
    struct Returned;
    static void giveBack(void* returned);
    static void* allocate(std::size_t bytes);

    struct Buffer {
        void* data;
        std::size_t bytes;
    };
    std::mutex mutex_;
    std::deque<Buffer> free_;  // most recently returned last, all of size current_
    std::size_t current_ = 0;  // the size of the last make()
    bool retired_ = false;
};

}  // namespace media
