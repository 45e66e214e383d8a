#include "worker/WorkerLife.h"

#include "worker/WorkerSeam.h"

#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace media {

namespace {
// Against the play threads' 0: about a tenth of their share of a busy core.
constexpr int kBackgroundNice = 10;
}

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

bool startBackgroundThread(const std::shared_ptr<WorkerLife>& life, std::function<void()> body)
{
    if (!life->threadStarting())
        return false;
    std::thread([life, body = std::move(body)] {
        // Spare time only: the picture on screen and the sound come first. The decoders'
        // own threads, started from here, inherit this.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kBackgroundNice);
        body();
        life->threadEnded();
    }).detach();
    return true;
}

bool WorkerLife::waitEnded(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    return ended_.wait_until(lock, deadline, [this] { return running_ == 0; });
}

}  // namespace media
