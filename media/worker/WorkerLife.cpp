#include "worker/WorkerLife.h"

#include "worker/WorkerSeam.h"

namespace media {

bool WorkerLife::threadStarting()
{
    {
        std::lock_guard lock(mutex_);
        if (abort_.load())
            return false;
        ++running_;
    }
    seam::workerThreadStarted();
    return true;
}

void WorkerLife::threadEnded()
{
    {
        std::lock_guard lock(mutex_);
        --running_;
    }
    ended_.notify_all();
    seam::workerThreadFinished();
}

bool WorkerLife::waitEnded(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

}  // namespace media
