/*
 * Pulls packets from the demuxer's sound queue, decodes them and turns each frame into a block of
 * interleaved floats. open() must succeed before feed() or reset(). feed() loops until it has a
 * block, needs a packet or is done; it passes each decoded frame to resample(), which keeps a
 * running time and cuts off what lies before the trim point. setTrim() and reset() both put that
 * running time at the trim point.
 */
#include "ffmpeg/AudioDecoder.h"

#include "ffmpeg/Demuxer.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>

namespace media {

namespace {
constexpr int kMaxSampleRate = 384000;
constexpr int kMaxChannels = 8;
}

AudioDecoder::~AudioDecoder()
{
    // The layout is a plain FFmpeg struct that may own a channel map, so no smart pointer frees
    // it.
    av_channel_layout_uninit(&swrLayout_);
    swr_.reset();
    codec_.reset();
}

bool AudioDecoder::open()
{
    stream_ = demuxer_.audioStream();
    frame_ = makeFrame();
    if (!frame_)
        return false;
    const AVCodecParameters* par = stream_->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        return false;
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || avcodec_parameters_to_context(codec_.get(), par) < 0) {
        codec_.reset();
        return false;
    }
    codec_->pkt_timebase = stream_->time_base;
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
        codec_.reset();
        return false;
    }
    const int rate = codec_->sample_rate;
    const int channels = codec_->ch_layout.nb_channels;
    if (rate <= 0 || rate > kMaxSampleRate || channels <= 0) {
        codec_.reset();
        return false;
    }
    rate_ = rate;
    // Up to eight channels are played as they are; a stream with more is mixed down to stereo by
    // the resampler.
    channels_ = channels > kMaxChannels ? 2 : channels;
    return true;
}

void AudioDecoder::setEnabled(bool on)
{
    on_ = on;
    demuxer_.setAudioWanted(on);
    // Turning the sound on again does not clear done_; reset() does that.
    if (!on)
        done_ = true;
}

void AudioDecoder::setTrim(double seconds)
{
    trimBefore_ = seconds;
    nextTime_ = seconds;
}

void AudioDecoder::reset()
{
    avcodec_flush_buffers(codec_.get());
    done_ = !on_;
    flushed_ = false;
    // The resampler may still hold samples from the old position; dropping it keeps them out of
    // the new sound, and resample() builds another at the next frame.
    swr_.reset();
    nextTime_ = trimBefore_;
}

Feed AudioDecoder::feed()
{
    for (;;) {
        // Frames are taken out before a packet is sent, so the decoder has room for the packet.
        const int got = avcodec_receive_frame(codec_.get(), frame_.get());
        if (got == 0) {
            const bool any = resample(frame_.get());
            av_frame_unref(frame_.get());
            if (any)
                return Feed::Got;
            // The frame gave no sound, for example because it lies wholly before the trim point,
            // so the loop goes on to the next.
            continue;
        }
        if (got == AVERROR_EOF || done_) {
            done_ = true;
            return Feed::Done;
        }
        if (PacketPtr packet = demuxer_.takeAudioPacket()) {
            avcodec_send_packet(codec_.get(), packet.get());
            continue;
        }
        if (demuxer_.ended() && !flushed_) {
            // A null packet makes the decoder give up the frames it still holds and then report
            // AVERROR_EOF. The flag keeps this to once per run; reset() clears it.
            flushed_ = true;
            if (avcodec_send_packet(codec_.get(), nullptr) < 0)
                done_ = true;
            continue;
        }
        if (demuxer_.ended()) {
            done_ = true;
            return Feed::Done;
        }
        // The queue is empty but the input has not ended: the caller has to get more packets read
        // before calling again.
        return Feed::NeedPacket;
    }
}

bool AudioDecoder::resample(AVFrame* frame)
{
    frames_ = 0;
    if (frame->nb_samples <= 0)
        return false;
    AVChannelLayout inLayout{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, frame->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);

    // The resampler carries state from frame to frame, so it is kept while the input format stays
    // the same and rebuilt only when format, rate or layout changes in mid-stream.
    if (!swr_ || swrFormat_ != frame->format || swrRate_ != frame->sample_rate ||
        av_channel_layout_compare(&swrLayout_, &inLayout) != 0) {
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, channels_);
        SwrContext* context = nullptr;
        const int made = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &inLayout,
                                             static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                                             nullptr);
        av_channel_layout_uninit(&outLayout);
        swr_.reset(context);
        if (made < 0 || swr_init(swr_.get()) < 0) {
            swr_.reset();
            av_channel_layout_uninit(&inLayout);
            return false;
        }
        swrFormat_ = frame->format;
        swrRate_ = frame->sample_rate;
        av_channel_layout_uninit(&swrLayout_);
        av_channel_layout_copy(&swrLayout_, &inLayout);
    }
    av_channel_layout_uninit(&inLayout);

    double start = nextTime_;
    // Times count from the stream's start: timestamp 96000 with start_time 48000 and time base
    // 1/48000 gives 1.0 s. A frame without a timestamp begins where the one before it ended.
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        std::int64_t ts = frame->best_effort_timestamp;
        if (stream_->start_time != AV_NOPTS_VALUE)
            ts -= stream_->start_time;
        start = ts * av_q2d(stream_->time_base);
    }
    nextTime_ = start + double(frame->nb_samples) / frame->sample_rate;

    // An upper bound that includes samples held back earlier; the count really written comes from
    // swr_convert().
    const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
    if (room <= 0)
        return false;
    samples_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(channels_));
    auto* out = reinterpret_cast<std::uint8_t*>(samples_.data());
    const int converted = swr_convert(swr_.get(), &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
    if (converted <= 0)
        return false;
    std::size_t skip = 0;
    if (start < trimBefore_) {
        // With start 1.99, trim point 2.0 and rate 48000, 480 frames are skipped, so a block of
        // 1024 keeps 544. A block that ends at or before the trim point yields nothing.
        skip = static_cast<std::size_t>(std::llround((trimBefore_ - start) * rate_));
        if (skip >= static_cast<std::size_t>(converted))
            return false;
    }
    const std::size_t channels = static_cast<std::size_t>(channels_);
    // Samples are interleaved, so frames are multiplied by channels: 480 stereo frames are 960
    // floats.
    if (skip > 0)
        samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(skip * channels));
    frames_ = static_cast<std::size_t>(converted) - skip;
    return true;
}

}  // namespace media
