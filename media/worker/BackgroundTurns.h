// Who of a device's threads may decode now. Besides the play decoder of the media thread, one
// background decoder at a time: the first preparing pass, then the search for the last
// picture, then the rest of the preparing. A request of the user's (the media thread busy)
// comes before both: a preparing pass under way ends and lets its decoder go, and the search
// may start early because going to the end waits for it. A device standing still lets its
// play decoder go before the preparing starts (`playYielding`), so that it holds one
// decoder, not two; the play decoder is positioned again once the background is idle.
//
// Threads: any. Each thread that waits on these facts registers a waker, which every change
// calls with this class's lock released; a waker locks its own thread's lock and notifies.
// So no change is made while holding another class's lock, and a predicate may read these
// facts under its own lock (their lock is always taken last).
#pragma once

#include <functional>
#include <mutex>
#include <vector>

namespace media {

class BackgroundTurns {
public:
    // Before the threads start.
    void addWaker(std::function<void()> waker);
    // Wakes every waiting thread (something outside these facts changed).
    void wakeAll() const;

    void setMediaBusy(bool busy);
    void setPlayYielding(bool yielding);
    void setFirstPassDone();
    // The search for the last picture: started, holds the background decoder, ended.
    void setSearchPending(bool pending);
    void setSearching(bool searching);

    bool searchPending() const;
    bool searchMayStart() const;
    // `firstPass`: the preparing thread's first pass goes before the search.
    bool preparerMayStart(bool firstPass) const;
    // A pass under way ends and lets its decoder go.
    bool preparerMustStop() const;

private:
    void change(bool* fact, bool value);

    mutable std::mutex mutex_;
    std::vector<std::function<void()>> wakers_;
    bool mediaBusy_ = false;
    bool playYielding_ = false;
    bool firstPassDone_ = false;
    bool searchPending_ = false;
    bool searching_ = false;
};

}  // namespace media
