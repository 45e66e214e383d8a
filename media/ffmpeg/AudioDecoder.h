// The sound stage: decodes the sound stream, resamples it to interleaved float at the rate
// and channel count it is played with, and trims what lies before the last seek target.
//
// Threads: belongs to the media thread of the reader that made it.
#pragma once

#include "ffmpeg/FfmpegPtr.h"
#include "ffmpeg/Feed.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace media {

class Demuxer;

class AudioDecoder {
public:
    explicit AudioDecoder(Demuxer& demuxer) : demuxer_(demuxer) {}
    ~AudioDecoder();

    // False when the stream cannot be decoded (or claims an impossible format).
    bool open();
    int sampleRate() const { return rate_; }
    int channels() const { return channels_; }  // as played: 1..8

    // Off: the sound stream is not even demuxed.
    void setEnabled(bool on);
    bool enabled() const { return on_; }

    // The next block of sound, pulling packets from the demuxer's queue.
    Feed feed();
    // After Feed::Got: interleaved float samples, already cut to start at the trim point.
    const std::vector<float>& samples() const { return samples_; }
    std::size_t frames() const { return frames_; }
    bool finished() const { return done_; }
    void setFinished() { done_ = true; }

    // Sound before this point (seconds from the stream's start) is dropped.
    void setTrim(double seconds);
    // Empties the decoder, for a new start after a demuxer seek.
    void reset();

private:
    bool resample(AVFrame* frame);

    Demuxer& demuxer_;
    AVStream* stream_ = nullptr;
    CodecContextPtr codec_;
    int rate_ = 0;
    int channels_ = 0;
    bool on_ = false;
    bool done_ = false;
    bool flushed_ = false;
    FramePtr frame_;
    SwrPtr swr_;
    int swrFormat_ = -1;
    int swrRate_ = 0;
    AVChannelLayout swrLayout_{};
    double trimBefore_ = 0.0;
    double nextTime_ = 0.0;
    std::vector<float> samples_;
    std::size_t frames_ = 0;
};

}  // namespace media
