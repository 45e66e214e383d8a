/*
 * Reads a media file through FFmpeg and hands out decoded pictures, each with a slot number, and
 * interleaved float sound. open prepares everything through setUp; afterwards next asks feedVideo
 * and feedAudio for output and calls readPacket when one of them runs dry. Both feeds share one
 * demuxer, so a packet read for one may land in the other's queue. A seek moves that demuxer and
 * clears the decoding state through resetDecoders, after which seekExact decodes forward to the
 * wanted slot. In AVI files slots come from chunk numbers, elsewhere from timestamps and the frame
 * rate.
 */
#include "MediaReader.h"

#include "CodecTag.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace media {

namespace {

// Limits on the area and on either side: 8192×2048 is exactly 16777216 and passes, 5000×4000 is
// 20000000 and is refused.
constexpr std::int64_t kMaxPixels = 4096LL * 4096LL;
constexpr int kMaxSide = 16384;
// Compressed bytes, picture and sound together, that may wait in the queues before next stops
// reading.
constexpr std::size_t kMaxBacklogBytes = 64u * 1024u * 1024u;
constexpr int kDecoderThreads = 2;
// scanSlots looks at the clock between packets, so one slow read can overrun this.
constexpr auto kScanBudget = std::chrono::seconds(3);
constexpr std::size_t kMaxConfirmedKeys = 100000;
constexpr std::int64_t kFullDecodeSlots = 16;

// Falls back to the text of the tag when FFmpeg has no id for the codec. With neither, the result
// is empty.
std::string codecName(const AVCodecParameters* par)
{
    if (par->codec_id != AV_CODEC_ID_NONE)
        return avcodec_get_name(par->codec_id);
    if (par->codec_tag == 0)
        return {};
    return codecTagText(par->codec_tag);
}

}  // namespace

MediaReader::~MediaReader()
{
    // swrLayout_ is a plain FFmpeg struct that may own a channel map, so unlike the members below
    // it has to be released by hand.
    av_channel_layout_uninit(&swrLayout_);
    // Decoders and filters go before the container they were made for.
    swr_.reset();
    bsf_.reset();
    videoCodec_.reset();
    audioCodec_.reset();
    videoPackets_.clear();
    audioPackets_.clear();
    input_.reset();
}

std::unique_ptr<MediaReader> MediaReader::open(const std::string& path, const std::atomic<bool>* abort,
                                               MediaError* error)
{
    std::unique_ptr<MediaReader> reader(new MediaReader);
    reader->input_ = SafeInput::open(path, abort, error);
    if (!reader->input_)
        return nullptr;
    reader->format_ = reader->input_->format();
    // This flag picks the slot arithmetic: in AVI a timestamp counts chunks, elsewhere it is a
    // time.
    reader->isAvi_ = std::strcmp(reader->format_->iformat->name, "avi") == 0;
    reader->info_.container = reader->format_->iformat->name;
    if (!reader->setUp(error))
        return nullptr;
    return reader;
}

// The order matters: packets and frames first, because a scan in computeLength already ends in
// resetDecoders; then the picture before the sound, because openAudio looks at hasVideo; the
// length last, as it needs the frame rate and slotBase_ from openVideo.
bool MediaReader::setUp(MediaError* error)
{
    packet_ = makePacket();
    decoded_ = makeFrame();
    lastOut_ = makeFrame();
    audioFrame_ = makeFrame();
    bsfOut_ = makePacket();
    if (!packet_ || !decoded_ || !lastOut_ || !audioFrame_ || !bsfOut_) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = AVDISCARD_ALL;

    int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Cover art in a sound file appears as a video stream with one still picture; such a stream
    // does not count as video.
    if (video >= 0 && (format_->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        video = -1;
    const int audio = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (video < 0 && audio < 0) {
        *error = {MediaErrorKind::NoStreams, {}};
        return false;
    }
    if (video >= 0) {
        videoIndex_ = video;
        videoStream_ = format_->streams[video];
        videoStream_->discard = AVDISCARD_DEFAULT;
        info_.videoCodec = codecName(videoStream_->codecpar);
        if (!openVideo(error))
            return false;
    }
    if (audio >= 0) {
        audioIndex_ = audio;
        audioStream_ = format_->streams[audio];
        info_.audioCodec = codecName(audioStream_->codecpar);
        // A sound stream that cannot be decoded is fatal only without a picture. With one, the
        // file opens silently, and info_.audioCodec still names what was left out.
        if (!openAudio() && !info_.hasVideo) {
            *error = {MediaErrorKind::NoAudioDecoder, codecName(audioStream_->codecpar)};
            return false;
        }
    }

    if (info_.hasVideo) {
        info_.length = computeLength();
        if (info_.length <= 0) {
            *error = {MediaErrorKind::Damaged, {}};
            return false;
        }
        return true;
    }
    // Sound only: the length is in milliseconds, from the stream's duration or else the
    // container's, which counts microseconds, so 3500000 gives 3500.
    std::int64_t ms = 0;
    if (audioStream_->duration != AV_NOPTS_VALUE && audioStream_->duration > 0)
        ms = av_rescale_q(audioStream_->duration, audioStream_->time_base, AVRational{1, 1000});
    else if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        ms = format_->duration / 1000;
    if (ms <= 0) {
        *error = {MediaErrorKind::Damaged, {}};
        return false;
    }
    info_.length = ms;
    return true;
}

// Opens the decoder and its bitstream filter and settles the frame rate and slotBase_, on which
// the later slot arithmetic rests. hasVideo is set only after the steps that can fail.
bool MediaReader::openVideo(MediaError* error)
{
    const AVCodecParameters* par = videoStream_->codecpar;
    if (par->width > kMaxSide || par->height > kMaxSide ||
        static_cast<std::int64_t>(par->width) * par->height > kMaxPixels) {
        *error = {MediaErrorKind::PictureTooLarge,
                  std::to_string(par->width) + "×" + std::to_string(par->height)};
        return false;
    }
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) {
        *error = {MediaErrorKind::NoVideoDecoder, codecName(par)};
        return false;
    }
    videoCodec_.reset(avcodec_alloc_context3(decoder));
    if (!videoCodec_ || !configureVideoDecoder(videoCodec_.get(), kDecoderThreads)) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return false;
    }
    if (avcodec_open2(videoCodec_.get(), decoder, nullptr) < 0) {
        *error = {MediaErrorKind::NoVideoDecoder, codecName(par)};
        return false;
    }
    bsf_ = makeUnpacker();
    if (!bsf_) {
        *error = {MediaErrorKind::ReadFailed, "bitstream filter"};
        return false;
    }

    const AVRational tb = videoStream_->time_base;
    double fps = 0.0;
    // An AVI time base is the duration of one chunk, so its inverse is the rate: 1/25 gives 25. A
    // rate outside 0 to 1000 falls back to FFmpeg's guess, then to 25.
    if (isAvi_ && tb.num > 0 && tb.den > 0)
        fps = av_q2d(av_inv_q(tb));
    if (!(fps > 0.0 && fps <= 1000.0)) {
        const AVRational guess = av_guess_frame_rate(format_, videoStream_, nullptr);
        fps = guess.num > 0 && guess.den > 0 ? av_q2d(guess) : 25.0;
    }
    if (!(fps > 0.0 && fps <= 1000.0))
        fps = 25.0;
    info_.fps = fps;

    const int entries = avformat_index_get_entries_count(videoStream_);
    if (isAvi_ && entries > 0)
        slotBase_ = avformat_index_get_entry(videoStream_, 0)->timestamp;
    else if (videoStream_->start_time != AV_NOPTS_VALUE)
        slotBase_ = videoStream_->start_time;
    // The floor for picture seeks: keyframeAtOrBefore never returns less, and seekExact stops
    // looking for an earlier start once it is reached.
    firstKeyTs_ = slotBase_;

    info_.hasVideo = true;
    info_.width = par->width;
    info_.height = par->height;
    const AVRational sar = av_guess_sample_aspect_ratio(format_, videoStream_, nullptr);
    if (sar.num > 0 && sar.den > 0)
        info_.sampleAspect = av_q2d(sar);
    if (!(info_.sampleAspect > 0.1 && info_.sampleAspect < 10.0))
        info_.sampleAspect = 1.0;
    return true;
}

// Shared by the playing decoder and the one in decodeAlone. It must run before avcodec_open2,
// because threading is fixed when the codec opens.
bool MediaReader::configureVideoDecoder(AVCodecContext* codec, int threads) const
{
    if (avcodec_parameters_to_context(codec, videoStream_->codecpar) < 0)
        return false;
    codec->pkt_timebase = videoStream_->time_base;
    codec->thread_count = threads;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The check in openVideo sees only the size the container gives; this makes the decoder refuse
    // a larger one found in the stream itself.
    codec->max_pixels = kMaxPixels;
    return true;
}

// DivX-style packed B-frames are unpacked before the decoder sees them.
BsfPtr MediaReader::makeUnpacker() const
{
    // Other codecs get the pass-through filter, so feedVideo and decodeAlone can use one path for
    // all packets.
    const AVCodecParameters* par = videoStream_->codecpar;
    const AVBitStreamFilter* filter = par->codec_id == AV_CODEC_ID_MPEG4
                                          ? av_bsf_get_by_name("mpeg4_unpack_bframes")
                                          : av_bsf_get_by_name("null");
    AVBSFContext* bsf = nullptr;
    if (!filter || av_bsf_alloc(filter, &bsf) < 0)
        return nullptr;
    BsfPtr made(bsf);
    if (avcodec_parameters_copy(made->par_in, par) < 0)
        return nullptr;
    made->time_base_in = videoStream_->time_base;
    if (av_bsf_init(made.get()) < 0)
        return nullptr;
    return made;
}

// Returns false, with audioCodec_ empty, when the stream cannot be decoded; setUp decides whether
// that matters.
bool MediaReader::openAudio()
{
    const AVCodecParameters* par = audioStream_->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder)
        return false;
    audioCodec_.reset(avcodec_alloc_context3(decoder));
    if (!audioCodec_ || avcodec_parameters_to_context(audioCodec_.get(), par) < 0) {
        audioCodec_.reset();
        return false;
    }
    audioCodec_->pkt_timebase = audioStream_->time_base;
    if (avcodec_open2(audioCodec_.get(), decoder, nullptr) < 0) {
        audioCodec_.reset();
        return false;
    }
    const int rate = audioCodec_->sample_rate;
    const int channels = audioCodec_->ch_layout.nb_channels;
    if (rate <= 0 || rate > 384000 || channels <= 0) {
        audioCodec_.reset();
        return false;
    }
    info_.hasAudio = true;
    info_.sampleRate = rate;
    // More than 8 channels are played as 2, mixed down in resample; 6 stay 6.
    info_.channels = channels > 8 ? 2 : channels;
    // A sound-only file needs its stream at once. With a picture, the stream stays discarded, as
    // setUp left it, until setAudioEnabled(true).
    if (!info_.hasVideo)
        setAudioEnabled(true);
    return true;
}

// Switching on does not clear audioDone_; only resetDecoders does, so after an off and on the
// sound resumes with the next seek.
void MediaReader::setAudioEnabled(bool on)
{
    if (!info_.hasAudio)
        return;
    audioOn_ = on;
    audioStream_->discard = on ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (!on) {
        audioPackets_.clear();
        audioDone_ = true;
    }
}

// Outside AVI the first usable figure wins: the declared frame count, the stream's duration, the
// container's duration, and last a scan. A duration of 10 s at 25 pictures a second gives 250
// slots.
std::int64_t MediaReader::computeLength()
{
    const std::int64_t declared = videoStream_->nb_frames;
    if (!isAvi_) {
        if (declared > 0)
            return declared;
        if (videoStream_->duration != AV_NOPTS_VALUE && videoStream_->duration > 0)
            return std::llround(av_q2d(videoStream_->time_base) * videoStream_->duration * info_.fps);
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            return std::llround(format_->duration / double(AV_TIME_BASE) * info_.fps);
        return scanSlots(firstKeyTs_, nullptr);
    }
    const int entries = avformat_index_get_entries_count(videoStream_);
    // The last indexed chunk that is really in the file; the slots after it are counted
    // from there, which costs a keyframe interval at most.
    int fitting = entries - 1;
    while (fitting >= 0) {
        const AVIndexEntry* entry = avformat_index_get_entry(videoStream_, fitting);
        if (entry->pos + entry->size <= input_->dataEnd())
            break;
        --fitting;
    }
    // An index with a single fitting entry counts as none; the scan then starts from firstKeyTs_.
    const bool indexed = fitting > 0;
    const std::int64_t lastIndexedTs = indexed ? avformat_index_get_entry(videoStream_, fitting)->timestamp : firstKeyTs_;
    // The whole index fits the data: with slotBase_ 0 and a last timestamp of 249 there are 250
    // slots, and a header declaring 250 or fewer settles it without a scan.
    if (indexed && fitting == entries - 1) {
        const std::int64_t present = lastIndexedTs - slotBase_ + 1;
        if (declared <= present)
            return present;
    }
    // A header promising more than the index holds, an index naming chunks past the end of
    // the data, or no index at all (a recording cut short): the chunks that are really there
    // decide. Empty chunks of dropped frames count as slots too.
    bool complete = false;
    const std::int64_t scanned = scanSlots(lastIndexedTs, &complete);
    // A scan that reached the end is believed over the header. One cut short gives only a lower
    // bound, which the index may raise and the header may cap: scan 180, index 250 and header 300
    // give 250.
    if (complete && scanned > 0)
        return scanned;
    const std::int64_t known = std::max(scanned, indexed ? lastIndexedTs - slotBase_ + 1 : 0);
    if (known <= 0)
        return declared;
    return declared > 0 ? std::min(declared, known) : known;
}

// Counts slots from the keyframe at or before `from` to the end of what the demuxer can
// read, for a limited time; *complete says whether it got to the end of the data.
std::int64_t MediaReader::scanSlots(std::int64_t from, bool* complete)
{
    const auto until = std::chrono::steady_clock::now() + kScanBudget;
    std::int64_t last = AV_NOPTS_VALUE;
    bool ended = false;
    if (from > firstKeyTs_)
        seekDemuxer(from, videoIndex_);
    videoStream_->discard = AVDISCARD_NONE;  // empty chunks too
    PacketPtr packet = makePacket();
    while (std::chrono::steady_clock::now() < until) {
        const int got = av_read_frame(format_, packet.get());
        if (got < 0) {
            // End of file, or a demuxer giving up on damaged data, counts as the end; an error of
            // the underlying read does not.
            ended = got == AVERROR_EOF || !(format_->pb && format_->pb->error && format_->pb->error != AVERROR_EOF);
            break;
        }
        // Keeps the highest timestamp, not the latest, so a chunk stored out of order cannot
        // shorten the count.
        if (packet->stream_index == videoIndex_ && packet->dts != AV_NOPTS_VALUE)
            last = last == AV_NOPTS_VALUE ? packet->dts : std::max(last, packet->dts);
        av_packet_unref(packet.get());
    }
    // Play needs both undone: the discard level that lets empty chunks through, and the read
    // position the scan has moved.
    videoStream_->discard = AVDISCARD_DEFAULT;
    seekDemuxer(firstKeyTs_, videoIndex_);
    if (complete)
        *complete = ended;
    if (last == AV_NOPTS_VALUE)
        return 0;
    // Slots start at 0, hence the added one: base 0 and last timestamp 99 make 100 slots.
    if (isAvi_)
        return last - slotBase_ + 1;
    return std::llround((last - slotBase_) * av_q2d(videoStream_->time_base) * info_.fps) + 1;
}

// Remembers the number it gives, so it must run once for each picture, in output order. A picture
// without a timestamp normally gets the slot after the last one.
std::int64_t MediaReader::slotOf(const AVFrame* frame)
{
    std::int64_t slot = lastSlot_ + 1;
    if (isAvi_) {
        // A decoder with a delay gives out a picture only when a later packet arrives: with
        // has_b_frames 1 and slotBase_ 0, the packet with dts 5 brings out slot 4.
        if (frame->pkt_dts != AV_NOPTS_VALUE)
            slot = frame->pkt_dts - videoCodec_->has_b_frames - slotBase_;
        else if (!slotKnown_ && lastDtsSent_ != AV_NOPTS_VALUE)
            slot = lastDtsSent_ + 1 - videoCodec_->has_b_frames - slotBase_;  // drained as if one more packet came
    } else if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        // With a time base of 1/90000, slotBase_ 0 and 25 pictures a second, timestamp 3600 is
        // slot 1; timestampOf turns it back.
        slot = std::llround((frame->best_effort_timestamp - slotBase_) *
                            av_q2d(videoStream_->time_base) * info_.fps);
    }
    lastSlot_ = slot;
    slotKnown_ = true;
    return slot;
}

std::int64_t MediaReader::timestampOf(std::int64_t slot) const
{
    if (isAvi_)
        return slot + slotBase_;
    return slotBase_ + std::llround(slot / info_.fps / av_q2d(videoStream_->time_base));
}

// Without an index entry this returns ts itself and leaves the choice of keyframe to the demuxer.
std::int64_t MediaReader::keyframeAtOrBefore(std::int64_t ts) const
{
    if (ts <= firstKeyTs_)
        return firstKeyTs_;
    if (indexKeysLie_) {
        // Only positions the decoder confirmed count here. With 0, 40 and 90 confirmed, ts 60
        // finds 90 as the next greater and steps back to 40.
        auto it = confirmedKeys_.upper_bound(ts);
        return it == confirmedKeys_.begin() ? firstKeyTs_ : std::max(firstKeyTs_, *std::prev(it));
    }
    const int i = av_index_search_timestamp(videoStream_, ts, AVSEEK_FLAG_BACKWARD);
    if (i >= 0)
        return std::max(firstKeyTs_, avformat_index_get_entry(videoStream_, i)->timestamp);
    return ts;
}

// Tries a plain backward seek, then a range seek ending at or before ts, then one that may end
// after it. The decoders are reset even when all three fail, so what was queued is gone either
// way.
bool MediaReader::seekDemuxer(std::int64_t ts, int stream)
{
    int done = av_seek_frame(format_, stream, ts, AVSEEK_FLAG_BACKWARD);
    if (done < 0)
        done = avformat_seek_file(format_, stream, INT64_MIN, ts, ts, 0);
    if (done < 0)
        done = avformat_seek_file(format_, stream, INT64_MIN, ts, INT64_MAX, 0);
    resetDecoders();
    return done >= 0;
}

// Anything left over from the old position would be taken for data from the new one, so each stage
// is emptied. The codec checks are needed because a file may lack either stream. finalPicture_,
// confirmedKeys_ and indexKeysLie_ stay, since they describe the file and not the position.
void MediaReader::resetDecoders()
{
    if (videoCodec_)
        avcodec_flush_buffers(videoCodec_.get());
    if (bsf_)
        av_bsf_flush(bsf_.get());
    if (audioCodec_)
        avcodec_flush_buffers(audioCodec_.get());
    videoPackets_.clear();
    audioPackets_.clear();
    backlogBytes_ = 0;
    av_packet_unref(bsfOut_.get());
    bsfOutPending_ = false;
    bsfDrained_ = false;
    videoDone_ = false;
    audioDone_ = !audioOn_;
    audioFlushed_ = false;
    demuxDone_ = false;
    carried_.reset();
    video_.reset();
    av_frame_unref(lastOut_.get());
    lastSlot_ = -1;
    slotKnown_ = false;
    lastDtsSent_ = AV_NOPTS_VALUE;
    fruitless_ = 0;
    swr_.reset();
    // Sound without timestamps is counted from here, so trimBefore_ has to be set before the seek.
    nextAudioTime_ = trimBefore_;
}

// Shows the last picture at or before the slot or, if the file begins later, its first one.
// Sound-only files take the slot as milliseconds and leave *shown alone. False with error_ empty
// means cancelled.
bool MediaReader::seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                            const std::function<bool()>& cancelled)
{
    error_ = {};
    skipBefore_ = AV_NOPTS_VALUE;
    if (!info_.hasVideo) {
        trimBefore_ = slot / 1000.0;
        std::int64_t ts = av_rescale_q(slot, AVRational{1, 1000}, audioStream_->time_base);
        if (audioStream_->start_time != AV_NOPTS_VALUE)
            ts += audioStream_->start_time;
        if (!seekDemuxer(ts, audioIndex_) && slot > 0) {
            error_ = {MediaErrorKind::Damaged, {}};
            return false;
        }
        *shownSlot = slot;
        return true;
    }

    trimBefore_ = slot / info_.fps;
    // From the kept last picture on there is nothing to decode, so the stages are marked finished
    // and a wanted stream gets End from next.
    if (finalPicture_ && slot >= finalSlot_) {
        resetDecoders();
        demuxDone_ = true;
        videoDone_ = true;
        audioDone_ = true;
        *shown = FramePtr(av_frame_clone(finalPicture_.get()));
        *shownSlot = std::max<std::int64_t>(0, finalSlot_);
        return *shown != nullptr;
    }
    std::int64_t keyTs = keyframeAtOrBefore(timestampOf(slot));
    // Pictures well before the target are only passed over: those no other picture refers
    // to need not be decoded at all. Near the target every picture is decoded, so numbering
    // and the open-GOP check see the usual decoder delay.
    skipBefore_ = timestampOf(slot - kFullDecodeSlots);
    // Each retry starts from an earlier keyTs; at firstKeyTs_ neither retry condition holds, so
    // the first picture is accepted as it is.
    for (int attempt = 0; attempt < 32; ++attempt) {
        seekDemuxer(keyTs, videoIndex_);
        FramePtr best;
        std::int64_t bestSlot = 0;
        bool first = true;
        bool retry = false;
        for (;;) {
            if (cancelled())
                return false;
            // Sound is not asked for, but while it is on readPacket still queues its packets,
            // ready for play after the seek.
            const Event event = next(true, false);
            if (event == Event::Failed)
                return false;
            if (event != Event::Video)
                break;
            const std::int64_t at = videoSlot_;
            if (first && !video_->key_frame && keyTs > firstKeyTs_) {
                // The index calls packets keyframes that the decoder cannot start from (old
                // codecs flag every chunk): from now on start only where the decoder agreed.
                indexKeysLie_ = true;
                keyTs = keyframeAtOrBefore(keyTs - 1);
                retry = true;
                break;
            }
            if (first && at > slot && keyTs > firstKeyTs_) {
                // An open GOP: its leading pictures need the previous one.
                const std::int64_t earlier = keyframeAtOrBefore(keyTs - 1);
                // With no earlier keyframe known, it steps back about a second: timestampOf less
                // slotBase_ is a distance, 25 chunks in an AVI of 25 pictures a second.
                keyTs = earlier < keyTs ? earlier
                                        : std::max(firstKeyTs_, keyTs - timestampOf(std::llround(info_.fps)) + slotBase_);
                retry = true;
                break;
            }
            first = false;
            // The last picture up to the target wins: with pictures at slots 8 and 11 and target
            // 10, slot 8 is shown and 11 waits in carried_.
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
        // The clone shares the picture's data, and carried_ stays in place, so next still delivers
        // it.
        if (!best && carried_) {
            // Before the file's first picture: show that picture.
            best.reset(av_frame_clone(carried_.get()));
            bestSlot = carriedSlot_;
        }
        if (!best) {
            error_ = {MediaErrorKind::Damaged, {}};
            return false;
        }
        // Play needs every picture decoded, so passing over ends here.
        skipBefore_ = AV_NOPTS_VALUE;
        *shown = std::move(best);
        *shownSlot = std::max<std::int64_t>(0, bestSlot);
        nextAudioTime_ = trimBefore_;
        return true;
    }
    error_ = {MediaErrorKind::Damaged, {}};
    return false;
}

// A quick way to the opening picture, for AVI files whose first video packet is a keyframe at slot
// 0. Once packets have been read the demuxer is rewound whatever the result, which also clears
// queues and decoders.
bool MediaReader::firstPicture(FramePtr* shown)
{
    if (!isAvi_ || !info_.hasVideo)
        return false;
    PacketPtr packet = makePacket();
    bool found = false;
    for (int read = 0; read < 64 && !found; ++read) {
        if (av_read_frame(format_, packet.get()) < 0)
            break;
        found = packet->stream_index == videoIndex_;
        if (!found)
            av_packet_unref(packet.get());
    }
    FramePtr picture;
    if (found && packet->dts == slotBase_ && (packet->flags & AV_PKT_FLAG_KEY))
        picture = decodeAlone(packet.get());
    seekDemuxer(firstKeyTs_, videoIndex_);
    if (!picture || !picture->key_frame)
        return false;
    *shown = std::move(picture);
    return true;
}

// Uses a decoder and filter of its own, so the playing decoder keeps its state. Null means the
// packet gave no picture by itself. The filter takes over the contents of a packet it accepts,
// leaving the caller's empty.
FramePtr MediaReader::decodeAlone(AVPacket* packet)
{
    const AVCodec* decoder = videoCodec_->codec;
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || !configureVideoDecoder(codec.get(), 1) || avcodec_open2(codec.get(), decoder, nullptr) < 0)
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
    if (avcodec_receive_frame(codec.get(), frame.get()) < 0)
        return nullptr;
    return frame;
}

// Lets a caller supply the last picture, which seekExact then serves without decoding. A null
// picture leaves the kept one alone.
void MediaReader::setFinalPicture(FramePtr picture, std::int64_t slot)
{
    if (!picture)
        return;
    finalPicture_ = std::move(picture);
    finalSlot_ = slot;
}

// Gives one picture or one piece of sound per call, the picture first if both are ready. End means
// every wanted stream is finished, Idle that nothing was wanted or the backlog is too large, and
// Failed that error_ holds the reason.
MediaReader::Event MediaReader::next(bool wantVideo, bool wantAudio)
{
    wantVideo = wantVideo && info_.hasVideo;
    wantAudio = wantAudio && audioOn_;
    for (;;) {
        bool needPacket = false;
        if (wantVideo) {
            // seekExact has already decoded this picture, and it comes before whatever the decoder
            // gives next.
            if (carried_) {
                video_ = std::move(carried_);
                videoSlot_ = carriedSlot_;
                return Event::Video;
            }
            const Feed fed = feedVideo();
            if (fed == Feed::Got)
                return Event::Video;
            needPacket = needPacket || fed == Feed::NeedPacket;
        }
        if (wantAudio) {
            const Feed fed = feedAudio();
            if (fed == Feed::Got)
                return Event::Audio;
            needPacket = needPacket || fed == Feed::NeedPacket;
        }
        if (!needPacket)
            return wantVideo || wantAudio ? Event::End : Event::Idle;
        // Reached when one stream needs packets while those of the other pile up unread.
        if (backlogBytes_ > kMaxBacklogBytes)
            return Event::Idle;
        if (!readPacket())
            return Event::Failed;
    }
}

// Queues at most one packet. The end of the file is a success with demuxDone_ set; false means the
// read itself failed.
bool MediaReader::readPacket()
{
    if (demuxDone_)
        return true;
    const int got = av_read_frame(format_, packet_.get());
    if (got == AVERROR_EOF) {
        demuxDone_ = true;
        return true;
    }
    if (got < 0) {
        const int ioError = format_->pb ? format_->pb->error : 0;
        if (got == AVERROR_EXIT || (ioError && ioError != AVERROR_EOF)) {
            // A read the system refused says why; anything else is a read that did not finish.
            const bool system = ioError < 0 && ioError > -4096;
            // System errors are small negative numbers, such as -5 for EIO, which AVUNERROR turns
            // back into 5; FFmpeg's own error tags lie far below -4096.
            error_ = system ? systemError(AVUNERROR(ioError)) : MediaError{MediaErrorKind::ReadFailed, {}};
            return false;
        }
        // Damaged data that the demuxer could not resynchronise past: the file ends here.
        demuxDone_ = true;
        return true;
    }
    if (packet_->stream_index == videoIndex_) {
        // The size has to be read before the packet is moved away; feedVideo subtracts it again.
        backlogBytes_ += static_cast<std::size_t>(packet_->size);
        videoPackets_.push_back(std::move(packet_));
        packet_ = makePacket();
        return true;
    }
    if (packet_->stream_index == audioIndex_ && audioOn_) {
        backlogBytes_ += static_cast<std::size_t>(packet_->size);
        audioPackets_.push_back(std::move(packet_));
        packet_ = makePacket();
        return true;
    }
    av_packet_unref(packet_.get());
    return true;
}

// Pulls from the far end: a finished picture first, then a filtered packet for the decoder, then a
// queued packet for the filter, and NeedPacket only when all are dry. After each push it loops
// back to the top, since output may now be ready.
MediaReader::Feed MediaReader::feedVideo()
{
    for (;;) {
        const int got = avcodec_receive_frame(videoCodec_.get(), decoded_.get());
        if (got == 0) {
            // A second reference is kept because video_ is moved out, and the last picture is
            // needed again at the end of the stream.
            av_frame_unref(lastOut_.get());
            av_frame_ref(lastOut_.get(), decoded_.get());
            // Without reordering, the picture's dts is that of its own packet, so it is a position
            // keyframeAtOrBefore can offer for a seek.
            if (decoded_->key_frame && videoCodec_->has_b_frames == 0 && decoded_->pkt_dts != AV_NOPTS_VALUE &&
                confirmedKeys_.size() < kMaxConfirmedKeys)
                confirmedKeys_.insert(decoded_->pkt_dts);
            videoSlot_ = slotOf(decoded_.get());
            lastOutSlot_ = videoSlot_;
            fruitless_ = 0;
            video_ = std::move(decoded_);
            decoded_ = makeFrame();
            return Feed::Got;
        }
        if (got == AVERROR_EOF) {
            // buf[0] is empty when nothing was decoded since the last reset; a final picture kept
            // earlier then stays.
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
                if (!videoPackets_.empty()) {
                    PacketPtr packet = std::move(videoPackets_.front());
                    videoPackets_.pop_front();
                    // Clamped, because an unsigned count going below zero would wrap to a huge
                    // value and make next report Idle.
                    backlogBytes_ -= std::min(backlogBytes_, static_cast<std::size_t>(packet->size));
                    if (av_bsf_send_packet(bsf_.get(), packet.get()) < 0)
                        av_packet_unref(packet.get());
                    continue;
                }
                // The null packet tells the filter that no more will come; it gives up what it
                // holds and then ends with AVERROR_EOF.
                if (demuxDone_ && !bsfDrained_) {
                    av_bsf_send_packet(bsf_.get(), nullptr);
                    bsfDrained_ = true;
                    continue;
                }
                return demuxDone_ ? Feed::Done : Feed::NeedPacket;
            }
            if (filtered == AVERROR_EOF) {
                // Drain the decoder; after this, receive ends with AVERROR_EOF.
                if (avcodec_send_packet(videoCodec_.get(), nullptr) < 0)
                    videoDone_ = true;
                continue;
            }
            if (filtered < 0)
                continue;
            bsfOutPending_ = true;
        }
        const std::int64_t dts = bsfOut_->dts;
        // A packet without a dts is decoded in full, as its distance from the target is unknown.
        const bool passOver = skipBefore_ != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && dts < skipBefore_;
        videoCodec_->skip_frame = passOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
        const int sent = avcodec_send_packet(videoCodec_.get(), bsfOut_.get());
        // The decoder is full: the packet stays pending while the loop takes a picture out, and is
        // then sent again.
        if (sent == AVERROR(EAGAIN))
            continue;
        if (sent >= 0 && dts != AV_NOPTS_VALUE)
            lastDtsSent_ = dts;
        if (bsfOut_->size > 0)
            ++fruitless_;
        av_packet_unref(bsfOut_.get());
        bsfOutPending_ = false;
    }
}

// Works like feedVideo without the filter. A frame that leaves no samples after resample is passed
// over and the next one tried; a packet the decoder rejects is dropped.
MediaReader::Feed MediaReader::feedAudio()
{
    for (;;) {
        const int got = avcodec_receive_frame(audioCodec_.get(), audioFrame_.get());
        if (got == 0) {
            const bool any = resample(audioFrame_.get());
            av_frame_unref(audioFrame_.get());
            if (any)
                return Feed::Got;
            continue;
        }
        if (got == AVERROR_EOF || audioDone_) {
            audioDone_ = true;
            return Feed::Done;
        }
        if (!audioPackets_.empty()) {
            PacketPtr packet = std::move(audioPackets_.front());
            audioPackets_.pop_front();
            backlogBytes_ -= std::min(backlogBytes_, static_cast<std::size_t>(packet->size));
            avcodec_send_packet(audioCodec_.get(), packet.get());
            continue;
        }
        if (demuxDone_ && !audioFlushed_) {
            audioFlushed_ = true;
            if (avcodec_send_packet(audioCodec_.get(), nullptr) < 0)
                audioDone_ = true;
            continue;
        }
        if (demuxDone_) {
            audioDone_ = true;
            return Feed::Done;
        }
        return Feed::NeedPacket;
    }
}

// Fills audio_ with interleaved float samples in the rate and channel count of info_. audioFrames_
// tells how many are valid; audio_ may be longer, as it is sized for the most that could come out.
bool MediaReader::resample(AVFrame* frame)
{
    audioFrames_ = 0;
    if (frame->nb_samples <= 0)
        return false;
    AVChannelLayout inLayout{};
    // Without a known channel order the default layout for that count is assumed, so the converter
    // has something to mix from.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&inLayout, std::max(1, frame->ch_layout.nb_channels));
    else
        av_channel_layout_copy(&inLayout, &frame->ch_layout);

    // The sound format can change midway, so the converter is rebuilt when the input differs from
    // what it was made for; the output side stays the same.
    if (!swr_ || swrFormat_ != frame->format || swrRate_ != frame->sample_rate ||
        av_channel_layout_compare(&swrLayout_, &inLayout) != 0) {
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, info_.channels);
        SwrContext* context = nullptr;
        const int made = swr_alloc_set_opts2(&context, &outLayout, AV_SAMPLE_FMT_FLT, info_.sampleRate, &inLayout,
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

    // A frame without a timestamp follows on from the end of the one before; others are placed in
    // seconds from the stream's start.
    double start = nextAudioTime_;
    if (frame->best_effort_timestamp != AV_NOPTS_VALUE) {
        std::int64_t ts = frame->best_effort_timestamp;
        if (audioStream_->start_time != AV_NOPTS_VALUE)
            ts -= audioStream_->start_time;
        start = ts * av_q2d(audioStream_->time_base);
    }
    nextAudioTime_ = start + double(frame->nb_samples) / frame->sample_rate;

    const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
    if (room <= 0)
        return false;
    audio_.resize(static_cast<std::size_t>(room) * static_cast<std::size_t>(info_.channels));
    auto* out = reinterpret_cast<std::uint8_t*>(audio_.data());
    const int converted = swr_convert(swr_.get(), &out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                      frame->nb_samples);
    if (converted <= 0)
        return false;
    std::size_t skip = 0;
    // Sound before the seek target is cut: a frame starting at 1.90 s with a target of 2.00 s
    // loses 4800 samples per channel at 48000 Hz. If that covers the whole frame, feedAudio goes
    // on to the next.
    if (start < trimBefore_) {
        skip = static_cast<std::size_t>(std::llround((trimBefore_ - start) * info_.sampleRate));
        if (skip >= static_cast<std::size_t>(converted))
            return false;
    }
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    // The samples are interleaved, so 4800 skipped frames of stereo are 9600 values.
    if (skip > 0)
        audio_.erase(audio_.begin(), audio_.begin() + static_cast<std::ptrdiff_t>(skip * channels));
    audioFrames_ = static_cast<std::size_t>(converted) - skip;
    return true;
}

QImage MediaReader::convert(const AVFrame* frame, int maxHeight) { return converter_.convert(frame, maxHeight); }

}  // namespace media
