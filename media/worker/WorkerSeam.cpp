/*
 * Holds replaceable hooks that worker threads call at fixed points, and a count of the threads
 * running. One mutex guards the three hooks; the count is atomic and needs no lock.
 */
#include "worker/WorkerSeam.h"

#include <atomic>
#include <mutex>

namespace media::seam {

namespace {
std::mutex stallMutex;
std::function<void()> stallFunction;
std::function<void()> tailStallFunction;
std::function<void()> prepareStallFunction;
std::atomic<int> liveThreads{0};

// The hook comes by reference so that it is read only under the lock. It runs from a copy after
// the lock is released, since a hook that blocks would otherwise hold up the setters and the other
// hooks.
void callStall(const std::function<void()>& function)
{
    std::function<void()> stall;
    {
        std::lock_guard lock(stallMutex);
        stall = function;
    }
    if (stall)
        stall();
}
}  // namespace

void setWorkerStall(std::function<void()> stall)
{
    std::lock_guard lock(stallMutex);
    stallFunction = std::move(stall);
}

void workerStall() { callStall(stallFunction); }

void setTailStall(std::function<void()> stall)
{
    std::lock_guard lock(stallMutex);
    tailStallFunction = std::move(stall);
}

void tailStall() { callStall(tailStallFunction); }

void setPrepareStall(std::function<void()> stall)
{
    std::lock_guard lock(stallMutex);
    prepareStallFunction = std::move(stall);
}

void prepareStall() { callStall(prepareStallFunction); }

int liveWorkerThreads() { return liveThreads.load(); }
void workerThreadStarted() { liveThreads.fetch_add(1); }
void workerThreadFinished() { liveThreads.fetch_sub(1); }

}  // namespace media::seam
