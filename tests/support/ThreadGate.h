// Holds the threads that reach it while it is closed, as a thread blocked in a hung read or
// starved of processor time would wait, and counts how many wait there now.
#pragma once

#include <condition_variable>
#include <mutex>

class ThreadGate {
public:
    void close()
    {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open()
    {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        signal_.notify_all();
    }
    void pass()
    {
        std::unique_lock lock(mutex_);
        ++held_;
        signal_.wait(lock, [this] { return open_; });
        --held_;
    }
    int held() const
    {
        std::lock_guard lock(mutex_);
        return held_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable signal_;
    bool open_ = true;
    int held_ = 0;
};
