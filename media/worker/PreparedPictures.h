// The pictures a stopped or paused device prepares for the bar's likely next moves, so that a
// press whose picture is ready shows it at once: one step back, one step on, the start and two
// steps back (the end has a search of its own). Each is the exact picture of its slot, kept at
// the window's picture height in the compact form the reader converts from when it is shown
// (YUV, a third of the RGB32 it becomes); a picture prepared for another height is not used.
//
// Threads: none of its own; the media worker keeps one under its lock.
#pragma once

#include "ffmpeg/Frame.h"

#include <cstdint>
#include <vector>

namespace media {

// A picture made for a slot, kept at `height` for MediaReader::convert().
struct KeptPicture {
    std::int64_t slot = 0;
    FramePtr picture;
    int height = 0;
};

class PreparedPictures {
public:
    static constexpr std::size_t kMaxPictures = 4;

    // The slots worth preparing around `position` for steps of `step`, likeliest first: never
    // the position itself, nor the end or beyond. At most kMaxPictures.
    static std::vector<std::int64_t> targetsAround(std::int64_t position, std::int64_t step, std::int64_t length);

    // Keeps only the pictures of `targets`, which become the wanted ones.
    void want(std::vector<std::int64_t> targets);
    const std::vector<std::int64_t>& wanted() const { return wanted_; }
    bool isWanted(std::int64_t slot) const;
    // The wanted slots that have no picture yet, likeliest first.
    std::vector<std::int64_t> missing() const;

    // The slots among these that have no picture are wanted no longer.
    void abandon(const std::vector<std::int64_t>& given);
    // Ignored unless `slot` is still wanted.
    void put(std::int64_t slot, FramePtr picture, int height);
    bool has(std::int64_t slot, int height) const;
    // Null unless the picture of `slot` is ready at `height`; the pixels are shared.
    FramePtr find(std::int64_t slot, int height) const;
    std::vector<std::int64_t> readySlots() const;
    // Forgets the pictures but not what is wanted (they are to be made again).
    void dropPictures() { ready_.clear(); }
    void clear();

private:
    struct Entry {
        std::int64_t slot = 0;
        FramePtr picture;
        int height = 0;
    };
    std::vector<std::int64_t> wanted_;
    std::vector<Entry> ready_;
};

}  // namespace media
