#include "ffmpeg/ZeroTail.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace media {

namespace {

constexpr std::int64_t kBlock = 64 * 1024;
// Zeros kept past the last non-zero byte. A chunk whose own data ends in zeros (a black raw
// picture, silence) still fits, and reading through this many zeros costs milliseconds.
constexpr std::int64_t kMargin = 4 * 1024 * 1024;
constexpr std::int64_t kSample = 4 * 1024;
constexpr int kSpreadSamples = 1024;
constexpr int kAttempts = 8;

std::int64_t alignDown(std::int64_t at) { return at - at % kBlock; }

class Reader {
public:
    explicit Reader(int fd) : fd_(fd), buffer_(static_cast<std::size_t>(kBlock)) {}

    // The offset of the first non-zero byte in [from, to), `to` when there is none, or -1
    // when the file could not be read.
    std::int64_t firstNonZero(std::int64_t from, std::int64_t to)
    {
        while (from < to) {
            const std::int64_t got = read(from, std::min(kBlock, to - from));
            if (got <= 0)
                return -1;
            for (std::int64_t i = 0; i < got; ++i) {
                if (buffer_[static_cast<std::size_t>(i)] != 0)
                    return from + i;
            }
            from += got;
        }
        return to;
    }

    // Just past the last non-zero byte in [from, to) (at most one block), `from` when all of
    // it is zero, or -1 when it could not be read.
    std::int64_t endOfNonZero(std::int64_t from, std::int64_t to)
    {
        const std::int64_t got = read(from, std::min(kBlock, to - from));
        if (got <= 0)
            return -1;
        for (std::int64_t i = got; i > 0; --i) {
            if (buffer_[static_cast<std::size_t>(i - 1)] != 0)
                return from + i;
        }
        return from;
    }

private:
    std::int64_t read(std::int64_t at, std::int64_t count)
    {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer_.data(), static_cast<std::size_t>(count), static_cast<off_t>(at));
            if (got >= 0)
                return got;
            if (errno != EINTR)
                return -1;
        }
    }

    int fd_;
    std::vector<unsigned char> buffer_;
};

// Points spread over [from, to), where data hiding behind a run of zeros would show.
std::vector<std::int64_t> samplePoints(std::int64_t from, std::int64_t to)
{
    std::vector<std::int64_t> points;
    for (std::int64_t step = kMargin; from + step < to; step *= 2)
        points.push_back(from + step);
    const std::int64_t span = to - from;
    for (int i = 1; i <= kSpreadSamples; ++i)
        points.push_back(from + span / (kSpreadSamples + 1) * i);
    points.push_back(std::max(from, to - kSample));
    return points;
}

}  // namespace

std::int64_t dataEndBeforeZeroTail(int fd, std::int64_t size)
{
    // A short run of zeros costs nothing to read through.
    if (size < 4 * kMargin)
        return size;
    Reader reader(fd);
    const std::int64_t lastBlock = alignDown(size - 1);
    if (reader.firstNonZero(lastBlock, size) != size)
        return size;

    // The block at `low` holds a non-zero byte, the file's last block none. Halving between
    // them finds where the zeros begin, assuming they run on to the end; the samples below
    // check that assumption, and data found behind the zeros starts the search again there.
    std::int64_t low = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::int64_t high = lastBlock;
        while (high - low > kBlock) {
            const std::int64_t middle = alignDown(low + (high - low) / 2);
            const std::int64_t found = reader.firstNonZero(middle, middle + kBlock);
            if (found < 0)
                return size;
            if (found == middle + kBlock)
                high = middle;
            else
                low = middle;
        }
        const std::int64_t end = reader.endOfNonZero(low, high);
        if (end < 0 || end == low)
            return size;  // no data where there must be some: leave the file as it is
        if (size - end < 4 * kMargin)
            return size;
        const std::int64_t near = reader.firstNonZero(end, end + kMargin);
        if (near < 0)
            return size;
        if (near < end + kMargin) {
            low = alignDown(near);
            continue;
        }
        std::int64_t behind = -1;
        for (const std::int64_t point : samplePoints(end + kMargin, size)) {
            const std::int64_t found = reader.firstNonZero(point, std::min(size, point + kSample));
            if (found < 0)
                return size;
            if (found < std::min(size, point + kSample)) {
                behind = found;
                break;
            }
        }
        if (behind < 0)
            return end + kMargin;
        if (alignDown(behind) >= lastBlock)
            return size;
        low = alignDown(behind);
    }
    return size;
}

}  // namespace media
