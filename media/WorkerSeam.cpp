/*
 * Holds a replaceable function that workerStall() runs on the calling thread, and an atomic count
 * of threads started minus finished.
 */
#include "WorkerSeam.h"

#include <atomic>
#include <mutex>

namespace media::seam {

namespace {
std::mutex stallMutex;
std::function<void()> stallFunction;
std::atomic<int> liveThreads{0};
}  // namespace

void setWorkerStall(std::function<void()> stall)
{
    std::lock_guard lock(stallMutex);
    stallFunction = std::move(stall);
}

void workerStall()
{
    // Called as a copy with the mutex free, so a long stall does not block setWorkerStall().
    std::function<void()> stall;
    {
        std::lock_guard lock(stallMutex);
        stall = stallFunction;
    }
    if (stall)
        stall();
}

int liveWorkerThreads() { return liveThreads.load(); }
void workerThreadStarted() { liveThreads.fetch_add(1); }
void workerThreadFinished() { liveThreads.fetch_sub(1); }

}  // namespace media::seam
