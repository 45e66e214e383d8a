// The silent sound output: samples are dropped, the played position advances at real-time
// pace on the steady clock while playing. All members are guarded by one mutex, so any
// thread may call any method.
#pragma once

#include "audio/AudioOutput.h"
#include "audio/RealTimeConsumer.h"

#include <mutex>

namespace media {

class NullAudioOutput final : public AudioOutput {
public:
    explicit NullAudioOutput(const Format& format);

    Format format() const override { return format_; }
    bool isReal() const override { return false; }

    std::size_t write(const float* interleaved, std::size_t frames) override;
    std::size_t writableFrames() const override;

    void play() override;
    void pause() override;
    void flush() override;

    void setEndOfStream() override;
    bool drained() const override;

    std::int64_t playedFrames() const override;

private:
    const Format format_;
    const std::int64_t capacity_;
    mutable std::mutex mutex_;
    RealTimeConsumer consumer_;
    bool endOfStream_ = false;
};

}  // namespace media
