/*
 * Keeps two lists in step: the slots wanted, likeliest first, and the pictures made for some of
 * them. want() sets the first list and trims the second to it, missing() gives the difference as
 * the work left, put() fills it and abandon() gives up what could not be made. No picture is kept
 * for a slot that is not wanted.
 */
#include "worker/PreparedPictures.h"

#include <algorithm>

namespace media {

std::vector<std::int64_t> PreparedPictures::targetsAround(std::int64_t position, std::int64_t step,
                                                          std::int64_t length)
{
    std::vector<std::int64_t> targets;
    if (step <= 0 || length <= 1)
        return targets;
    // Back before Step: a Back needs its whole keyframe interval decoded where a Step mostly
    // follows on from the picture shown, so on a machine too busy to prepare both in the time
    // between two presses, the one that costs the user more comes first.
    const std::int64_t candidates[] = {position - step, position + step, 0, position - 2 * step, position + 2 * step};
    for (std::int64_t slot : candidates) {
        // Steps before the start fall on slot 0 and the duplicate check drops repeats: position
        // 10, step 5, length 100 gives 5, 15, 0, 20, and position 3 gives 0, 8, 13.
        slot = std::max<std::int64_t>(0, slot);
        if (slot == position || slot >= length - 1 || std::find(targets.begin(), targets.end(), slot) != targets.end())
            continue;
        targets.push_back(slot);
        if (targets.size() == kMaxPictures)
            break;
    }
    return targets;
}

void PreparedPictures::want(std::vector<std::int64_t> targets)
{
    wanted_ = std::move(targets);
    // Runs after the assignment because isWanted() reads the new list.
    std::erase_if(ready_, [this](const Entry& entry) { return !isWanted(entry.slot); });
}

bool PreparedPictures::isWanted(std::int64_t slot) const
{
    return std::find(wanted_.begin(), wanted_.end(), slot) != wanted_.end();
}

std::vector<std::int64_t> PreparedPictures::missing() const
{
    std::vector<std::int64_t> found;
    for (std::int64_t slot : wanted_) {
        // Height is not compared, so after a change of height the old pictures must be dropped
        // before their slots count as missing.
        const bool ready = std::any_of(ready_.begin(), ready_.end(), [slot](const Entry& e) { return e.slot == slot; });
        if (!ready)
            found.push_back(slot);
    }
    return found;
}

void PreparedPictures::abandon(const std::vector<std::int64_t>& given)
{
    // Taken before the erase, which shifts the elements of wanted_ that missing() reads. A given
    // slot that already has a picture stays wanted.
    const std::vector<std::int64_t> without = missing();
    std::erase_if(wanted_, [&](std::int64_t slot) {
        return std::find(given.begin(), given.end(), slot) != given.end()
            && std::find(without.begin(), without.end(), slot) != without.end();
    });
}

void PreparedPictures::put(std::int64_t slot, FramePtr picture, int height)
{
    if (!isWanted(slot) || !picture)
        return;
    // A newer picture replaces the old one whatever its height, so a slot has one entry at most.
    std::erase_if(ready_, [slot](const Entry& entry) { return entry.slot == slot; });
    ready_.push_back({slot, std::move(picture), height});
}

bool PreparedPictures::has(std::int64_t slot, int height) const
{
    return std::any_of(ready_.begin(), ready_.end(),
                       [&](const Entry& entry) { return entry.slot == slot && entry.height == height; });
}

FramePtr PreparedPictures::find(std::int64_t slot, int height) const
{
    for (const Entry& entry : ready_) {
        if (entry.slot == slot && entry.height == height)
            return shareFrame(entry.picture.get());
    }
    return nullptr;
}

std::vector<std::int64_t> PreparedPictures::readySlots() const
{
    std::vector<std::int64_t> found;
    for (const Entry& entry : ready_)
        found.push_back(entry.slot);
    return found;
}

void PreparedPictures::clear()
{
    wanted_.clear();
    ready_.clear();
}

}  // namespace media
