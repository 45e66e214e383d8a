#include "ffmpeg/VideoDecoder.h"

#include "ffmpeg/CodecTag.h"
#include "ffmpeg/Demuxer.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace media {

namespace {

constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;
constexpr int kMaxSide = 16384;
constexpr int kDecoderThreads = 2;
// Pictures this close before a seek target are all decoded, so numbering and the open-GOP
// check see the usual decoder delay.
constexpr std::int64_t kFullDecodeSlots = 16;
// Packet times kept for numbering pictures: far more than any decoder's reorder delay.
constexpr std::size_t kKeptSentTimes = 64;
// Each retry starts a keyframe earlier (an open GOP, or an index that names keyframes the
// decoder cannot start from); a file that needs more than this is taken as damaged.
constexpr int kMaxSeekAttempts = 32;

}  // namespace

VideoDecoder::~VideoDecoder()
{
    // The filter and the decoder go before the pictures and packets they handed out.
    bsf_.reset();
    codec_.reset();
}

bool VideoDecoder::open(double fps, MediaError* error)
{
    stream_ = demuxer_.videoStream();
    isAvi_ = demuxer_.isAvi();
    fps_ = fps;
    decoded_ = makeFrame();
    lastOut_ = makeFrame();
    bsfOut_ = makePacket();
    if (!decoded_ || !lastOut_ || !bsfOut_) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return false;
    }
    const AVCodecParameters* par = stream_->codecpar;
    if (par->width > kMaxSide || par->height > kMaxSide ||
        static_cast<std::int64_t>(par->width) * par->height > kMaxPixels) {
        *error = {MediaErrorKind::PictureTooLarge, std::to_string(par->width) + "×" + std::to_string(par->height)};
        return false;
    }
    return openStages(error);
}

bool VideoDecoder::openStages(MediaError* error)
{
    const AVCodecParameters* par = stream_->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        *error = {MediaErrorKind::NoVideoDecoder, codecName(par)};
        return false;
    }
    codec_.reset(avcodec_alloc_context3(decoder));
    if (!codec_ || !configure(codec_.get(), kDecoderThreads)) {
        codec_.reset();
        *error = {MediaErrorKind::OutOfMemory, {}};
        return false;
    }
    if (avcodec_open2(codec_.get(), decoder, nullptr) < 0) {
        codec_.reset();
        *error = {MediaErrorKind::NoVideoDecoder, codecName(par)};
        return false;
    }
    bsf_ = makeUnpacker();
    if (!bsf_) {
        codec_.reset();
        *error = {MediaErrorKind::ReadFailed, "bitstream filter"};
        return false;
    }
    return true;
}

void VideoDecoder::release()
{
    reset();
    bsf_.reset();
    codec_.reset();
}

bool VideoDecoder::configure(AVCodecContext* codec, int threads) const
{
    if (avcodec_parameters_to_context(codec, stream_->codecpar) < 0)
        return false;
    codec->pkt_timebase = stream_->time_base;
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    codec->max_pixels = kMaxPixels;
    return true;
}

// DivX-style packed B-frames are unpacked before the decoder sees them.
BsfPtr VideoDecoder::makeUnpacker() const
{
    const AVCodecParameters* par = stream_->codecpar;
    const AVBitStreamFilter* filter = par->codec_id == AV_CODEC_ID_MPEG4 ? av_bsf_get_by_name("mpeg4_unpack_bframes")
                                                                          : av_bsf_get_by_name("null");
    AVBSFContext* bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0)
        return nullptr;
    BsfPtr made(bsf);
    if (avcodec_parameters_copy(made->par_in, par) < 0)
        return nullptr;
    made->time_base_in = stream_->time_base;
    if (av_bsf_init(made.get()) < 0)
        return nullptr;
    return made;
}

void VideoDecoder::reset()
{
    if (codec_) {
        avcodec_flush_buffers(codec_.get());
        av_bsf_flush(bsf_.get());
    }
    av_packet_unref(bsfOut_.get());
    bsfOutPending_ = false;
    bsfDrained_ = false;
    videoDone_ = false;
    carried_.reset();
    video_.reset();
    av_frame_unref(lastOut_.get());
    lastSlot_ = -1;
    slotKnown_ = false;
    sentTimes_.clear();
    firstSentNumber_ = 0;
    nextNumber_ = 0;
    lastNumber_ = -1;
    fruitless_ = 0;
}

Feed VideoDecoder::feed()
{
    if (!codec_)
        return Feed::Done;  // released, and not positioned since
    if (carried_) {
        video_ = std::move(carried_);
        videoSlot_ = carriedSlot_;
        return Feed::Got;
    }
    for (;;) {
        const int got = avcodec_receive_frame(codec_.get(), decoded_.get());
        if (got == 0) {
            av_frame_unref(lastOut_.get());
            av_frame_ref(lastOut_.get(), decoded_.get());
            if (decoded_->key_frame && codec_->has_b_frames == 0 && decoded_->pkt_dts != AV_NOPTS_VALUE)
                demuxer_.confirmKey(isAvi_ ? sentTimestamp(decoded_->pkt_dts) : decoded_->pkt_dts);
            videoSlot_ = slotOf(decoded_.get());
            lastOutSlot_ = videoSlot_;
            fruitless_ = 0;
            video_ = std::move(decoded_);
            decoded_ = makeFrame();
            return Feed::Got;
        }
        if (got == AVERROR_EOF) {
            if (!videoDone_ && lastOut_->buf[0]) {
                // The file's last picture: kept, so going to the end again costs nothing.
                finalPicture_.reset(av_frame_clone(lastOut_.get()));
                finalSlot_ = lastOutSlot_;
            }
            videoDone_ = true;
            return Feed::Done;
        }
        if (videoDone_)
            return Feed::Done;
        if (!bsfOutPending_) {
            const int filtered = av_bsf_receive_packet(bsf_.get(), bsfOut_.get());
            if (filtered == AVERROR(EAGAIN)) {
                if (PacketPtr packet = demuxer_.takeVideoPacket()) {
                    if (av_bsf_send_packet(bsf_.get(), packet.get()) < 0)
                        av_packet_unref(packet.get());
                    continue;
                }
                if (demuxer_.ended() && !bsfDrained_) {
                    av_bsf_send_packet(bsf_.get(), nullptr);
                    bsfDrained_ = true;
                    continue;
                }
                return demuxer_.ended() ? Feed::Done : Feed::NeedPacket;
            }
            if (filtered == AVERROR_EOF) {
                // Drain the decoder; after this, receive ends with AVERROR_EOF.
                if (avcodec_send_packet(codec_.get(), nullptr) < 0)
                    videoDone_ = true;
                continue;
            }
            if (filtered < 0)
                continue;
            bsfOutPending_ = true;
        }
        if (sendFiltered()) {
            av_packet_unref(bsfOut_.get());
            bsfOutPending_ = false;
        }
    }
}

// False: the decoder is full and must hand out pictures first.
bool VideoDecoder::sendFiltered()
{
    const std::int64_t dts = bsfOut_->dts;
    const bool passOver = skipBefore_ != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && dts < skipBefore_;
    codec_->skip_frame = passOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    const bool numbered = isAvi_ && dts != AV_NOPTS_VALUE;
    if (numbered)
        bsfOut_->dts = nextNumber_;
    const int sent = avcodec_send_packet(codec_.get(), bsfOut_.get());
    if (sent == AVERROR(EAGAIN)) {
        bsfOut_->dts = dts;
        return false;
    }
    if (sent >= 0 && numbered) {
        sentTimes_.push_back(dts);
        ++nextNumber_;
        if (sentTimes_.size() > kKeptSentTimes) {
            sentTimes_.pop_front();
            ++firstSentNumber_;
        }
    }
    if (bsfOut_->size > 0)
        ++fruitless_;
    return true;
}

std::int64_t VideoDecoder::slotOf(const AVFrame* frame)
{
    std::int64_t slot = lastSlot_ + 1;
    if (isAvi_) {
        std::int64_t number = lastNumber_ + 1;
        if (frame->pkt_dts != AV_NOPTS_VALUE)
            number = frame->pkt_dts - codec_->has_b_frames;
        else if (!slotKnown_ && nextNumber_ > 0)
            number = nextNumber_ - codec_->has_b_frames;  // drained as if one more packet came
        lastNumber_ = number;
        slot = sentTimestamp(number) - demuxer_.slotZeroTimestamp();
    } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        slot = std::llround((frame->best_effort_timestamp - demuxer_.slotZeroTimestamp()) * av_q2d(stream_->time_base)
                            * fps_);
    }
    lastSlot_ = slot;
    slotKnown_ = true;
    return slot;
}

// The packet time of the picture sent as `number`. Numbers outside what is kept (a decoder
// that hands out more than it was given, or a delay beyond all reason) are placed a slot apart
// from the nearest one known.
std::int64_t VideoDecoder::sentTimestamp(std::int64_t number) const
{
    if (sentTimes_.empty())
        return number + demuxer_.slotZeroTimestamp();
    const std::int64_t last = firstSentNumber_ + static_cast<std::int64_t>(sentTimes_.size()) - 1;
    if (number < firstSentNumber_)
        return sentTimes_.front() - (firstSentNumber_ - number);
    if (number > last)
        return sentTimes_.back() + (number - last);
    return sentTimes_[static_cast<std::size_t>(number - firstSentNumber_)];
}

std::int64_t VideoDecoder::timestampOf(std::int64_t slot) const
{
    const std::int64_t zero = demuxer_.slotZeroTimestamp();
    if (isAvi_)
        return slot + zero;
    return zero + std::llround(slot / fps_ / av_q2d(stream_->time_base));
}

void VideoDecoder::passOverUntil(std::int64_t slot) { skipBefore_ = timestampOf(slot - kFullDecodeSlots); }

std::int64_t VideoDecoder::decodeStartFor(std::int64_t slot) const
{
    return demuxer_.keyframeAtOrBefore(timestampOf(slot));
}

VideoDecoder::Pulled VideoDecoder::pull(MediaError* error)
{
    for (;;) {
        const Feed fed = feed();
        if (fed == Feed::Got)
            return Pulled::Picture;
        if (fed == Feed::Done || demuxer_.backlogFull())
            return Pulled::Stopped;
        if (!demuxer_.readPacket(error))
            return Pulled::Failed;
    }
}

bool VideoDecoder::seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                             const std::function<bool()>& cancelled,
                             const std::function<void(std::int64_t)>& rewind, MediaError* error)
{
    if (!codec_ && !openStages(error))
        return false;
    const std::int64_t firstKeyTs = demuxer_.firstTimestamp();
    std::int64_t keyTs = demuxer_.keyframeAtOrBefore(timestampOf(slot));
    // Pictures well before the target are only passed over: those no other picture refers
    // to need not be decoded at all.
    skipBefore_ = timestampOf(slot - kFullDecodeSlots);
    for (int attempt = 0; attempt < kMaxSeekAttempts; ++attempt) {
        rewind(keyTs);
        FramePtr best;
        std::int64_t bestSlot = 0;
        bool first = true;
        bool retry = false;
        for (;;) {
            if (cancelled())
                return false;
            const Pulled pulled = pull(error);
            if (pulled == Pulled::Failed)
                return false;
            if (pulled != Pulled::Picture)
                break;
            const std::int64_t at = videoSlot_;
            if (first && !video_->key_frame && keyTs > firstKeyTs) {
                // The index calls packets keyframes that the decoder cannot start from (old
                // codecs flag every chunk): from now on start only where the decoder agreed.
                demuxer_.distrustIndexKeys();
                keyTs = demuxer_.keyframeAtOrBefore(keyTs - 1);
                retry = true;
                break;
            }
            if (first && at > slot && keyTs > firstKeyTs) {
                // An open GOP: its leading pictures need the previous one.
                const std::int64_t earlier = demuxer_.keyframeAtOrBefore(keyTs - 1);
                keyTs = earlier < keyTs ? earlier
                                        : std::max(firstKeyTs, keyTs - timestampOf(std::llround(fps_))
                                                                   + demuxer_.slotZeroTimestamp());
                retry = true;
                break;
            }
            first = false;
            if (at <= slot) {
                best = std::move(video_);
                bestSlot = at;
                continue;
            }
            carried_ = std::move(video_);
            carriedSlot_ = at;
            break;
        }
        if (retry)
            continue;
        if (!best && carried_) {
            // Before the file's first picture (empty chunks at its start): that picture shows.
            best.reset(av_frame_clone(carried_.get()));
            bestSlot = slot;
        }
        if (!best) {
            *error = {MediaErrorKind::Damaged, {}};
            return false;
        }
        skipBefore_ = AV_NOPTS_VALUE;
        *shown = std::move(best);
        *shownSlot = std::max<std::int64_t>(0, bestSlot);
        return true;
    }
    *error = {MediaErrorKind::Damaged, {}};
    return false;
}

FramePtr VideoDecoder::decodeFirst(AVPacket* packet)
{
    if (!codec_ || packet->dts != demuxer_.firstTimestamp() || !(packet->flags & AV_PKT_FLAG_KEY))
        return nullptr;
    const AVCodec* decoder = codec_->codec;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || !configure(codec.get(), 1) || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    BsfPtr filter = makeUnpacker();
    PacketPtr unpacked = makePacket();
    if (!filter || !unpacked || av_bsf_send_packet(filter.get(), packet) < 0
        || av_bsf_receive_packet(filter.get(), unpacked.get()) < 0)
        return nullptr;
    // Sending the end right after the one packet makes the decoder hand its picture out.
    FramePtr frame = makeFrame();
    if (!frame || avcodec_send_packet(codec.get(), unpacked.get()) < 0)
        return nullptr;
    avcodec_send_packet(codec.get(), nullptr);
    if (avcodec_receive_frame(codec.get(), frame.get()) < 0 || !frame->key_frame)
        return nullptr;
    return frame;
}

void VideoDecoder::setFinalPicture(FramePtr picture, std::int64_t slot)
{
    if (!picture)
        return;
    finalPicture_ = std::move(picture);
    finalSlot_ = slot;
}

bool VideoDecoder::finalPictureFor(std::int64_t slot, FramePtr* copy, std::int64_t* finalSlot) const
{
    if (!finalPicture_ || slot < finalSlot_)
        return false;
    copy->reset(av_frame_clone(finalPicture_.get()));
    *finalSlot = std::max<std::int64_t>(0, finalSlot_);
    return true;
}

}  // namespace media
