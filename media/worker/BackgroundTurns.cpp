/*
 * Keeps the facts that decide which background decoder may run, under one mutex. A setter wakes
 * the waiting threads only if its value changed, and they then ask the predicates again.
 */
#include "worker/BackgroundTurns.h"

namespace media {

void BackgroundTurns::addWaker(std::function<void()> waker)
{
    std::lock_guard lock(mutex_);
    wakers_.push_back(std::move(waker));
}

void BackgroundTurns::wakeAll() const
{
    // Copied so that wakers run unlocked: each takes its own thread's lock, whose holder may be
    // waiting for mutex_ in a predicate.
    std::vector<std::function<void()>> wakers;
    {
        std::lock_guard lock(mutex_);
        wakers = wakers_;
    }
    for (const auto& waker : wakers)
        waker();
}

void BackgroundTurns::change(bool* fact, bool value)
{
    {
        std::lock_guard lock(mutex_);
        if (*fact == value)
            return;
        *fact = value;
    }
    wakeAll();
}

void BackgroundTurns::setMediaBusy(bool busy) { change(&mediaBusy_, busy); }
void BackgroundTurns::setPlayYielding(bool yielding) { change(&playYielding_, yielding); }
void BackgroundTurns::setFirstPassDone() { change(&firstPassDone_, true); }
void BackgroundTurns::setSearchPending(bool pending) { change(&searchPending_, pending); }
void BackgroundTurns::setSearching(bool searching) { change(&searching_, searching); }

bool BackgroundTurns::searchPending() const
{
    std::lock_guard lock(mutex_);
    return searchPending_;
}

bool BackgroundTurns::searchMayStart() const
{
    std::lock_guard lock(mutex_);
    return firstPassDone_ || mediaBusy_;
}

bool BackgroundTurns::preparerMayStart(bool firstPass) const
{
    std::lock_guard lock(mutex_);
    // The first pass ignores a pending search; otherwise each could wait for the other, as the
    // search waits for firstPassDone_.
    return !mediaBusy_ && !playYielding_ && !searching_ && (firstPass || !searchPending_);
}

bool BackgroundTurns::preparerMustStop() const
{
    std::lock_guard lock(mutex_);
    // playYielding_ holds back a start but doesn't end a running pass.
    return mediaBusy_ || searching_;
}

}  // namespace media
