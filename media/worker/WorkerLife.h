// What the threads of one device's worker share for as long as any of them runs: the flag
// that tells them to end, and the count of those still running, so that closing the device
// can wait for them up to a deadline and let a stuck one go.
//
// Threads: abort() and waitEnded() on the GUI thread; aborting() and the start and end of a
// thread on any of the worker's threads. Each thread holds a share of this object, so it
// stays alive after the device has let a stuck thread go.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace media {

class WorkerLife {
public:
    bool aborting() const { return abort_.load(); }
    // For readers that check it while they open and read.
    const std::atomic<bool>* abortFlag() const { return &abort_; }
    void abort() { abort_.store(true); }

    // False when the worker is already ending: the thread is not to be started.
    bool threadStarting();
    void threadEnded();
    // True when every thread ended by the deadline.
    bool waitEnded(std::chrono::steady_clock::time_point deadline);

private:
    std::atomic<bool> abort_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;  // under mutex_
};

// Runs `body` on a thread of its own at low priority, counted by `life`, which the thread
// holds a share of; false (and nothing runs) when the worker is already ending.
bool startBackgroundThread(const std::shared_ptr<WorkerLife>& life, std::function<void()> body);

}  // namespace media
