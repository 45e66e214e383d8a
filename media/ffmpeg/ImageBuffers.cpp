#include "ffmpeg/ImageBuffers.h"

#include <sys/mman.h>

#include <cstdlib>
#include <iterator>

namespace media {

namespace {

constexpr std::size_t kOverrun = 256;
constexpr std::size_t kHugePage = std::size_t(2) << 20;
// In steady play a buffer comes back each time the window takes a new picture, and the
// next conversion takes it again, so one or two spares keep the pace. Keeping more only
// holds idle 1080p buffers (8 MB each) while a seek has the decoder at its largest.
constexpr std::size_t kKeep = 2;

}  // namespace

struct ImageBuffers::Returned {
    std::shared_ptr<ImageBuffers> pool;
    void* data;
    std::size_t bytes;
};

std::shared_ptr<ImageBuffers> ImageBuffers::create() { return std::shared_ptr<ImageBuffers>(new ImageBuffers); }

ImageBuffers::~ImageBuffers()
{
    for (const Buffer& buffer : free_)
        std::free(buffer.data);
}

void* ImageBuffers::allocate(std::size_t bytes)
{
    if (bytes < kHugePage)
        return std::malloc(bytes);
    void* data = nullptr;
    if (::posix_memalign(&data, kHugePage, bytes) != 0)
        return nullptr;
    // Huge pages for the whole ones only; the rest of the buffer keeps small pages.
    ::madvise(data, bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
    return data;
}

QImage ImageBuffers::make(int width, int height)
{
    if (width <= 0 || height <= 0 || width > 65536 || height > 65536)
        return {};
    const qsizetype stride = (qsizetype(width) * 4 + 63) & ~qsizetype(63);
    // Not rounded up to whole huge pages: the part of the last one past the picture would be
    // resident too (a fifth more for 1080p, nearly half for pictures of a few megabytes).
    const std::size_t bytes = std::size_t(stride) * std::size_t(height) + kOverrun;
    void* data = nullptr;
    std::deque<Buffer> otherSize;
    {
        std::lock_guard lock(mutex_);
        if (bytes != current_) {
            current_ = bytes;
            otherSize.swap(free_);
        } else if (!free_.empty()) {
            data = free_.back().data;
            free_.pop_back();
        }
    }
    for (const Buffer& buffer : otherSize)
        std::free(buffer.data);
    if (!data)
        data = allocate(bytes);
    if (!data)
        return {};
    auto* returned = new Returned{shared_from_this(), data, bytes};
    return QImage(static_cast<uchar*>(data), width, height, stride, QImage::Format_RGB32, &ImageBuffers::giveBack,
                  returned);
}

std::size_t ImageBuffers::spareCount()
{
    std::lock_guard lock(mutex_);
    return free_.size();
}

void ImageBuffers::retire()
{
    std::deque<Buffer> spares;
    {
        std::lock_guard lock(mutex_);
        retired_ = true;
        spares.swap(free_);
    }
    for (const Buffer& buffer : spares)
        std::free(buffer.data);
}

void ImageBuffers::giveBack(void* info)
{
    std::unique_ptr<Returned> returned(static_cast<Returned*>(info));
    ImageBuffers& pool = *returned->pool;
    void* unkept = returned->data;
    {
        std::lock_guard lock(pool.mutex_);
        if (!pool.retired_ && returned->bytes == pool.current_) {
            pool.free_.push_back({returned->data, returned->bytes});
            unkept = nullptr;
            if (pool.free_.size() > kKeep) {
                unkept = pool.free_.front().data;
                pool.free_.pop_front();
            }
        }
    }
    std::free(unkept);
}

}  // namespace media
