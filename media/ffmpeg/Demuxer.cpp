#include "ffmpeg/Demuxer.h"

#include "ffmpeg/AviChunkWalk.h"
#include "ffmpeg/SystemError.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace media {

namespace {

constexpr std::size_t kMaxBacklogBytes = 64u * 1024u * 1024u;
constexpr auto kScanBudget = std::chrono::seconds(3);
constexpr std::size_t kMaxConfirmedKeys = 100000;
constexpr int kFirstPacketReads = 64;

}  // namespace

std::unique_ptr<Demuxer> Demuxer::open(const std::string& path, const std::atomic<bool>* abort, MediaError* error)
{
    std::unique_ptr<Demuxer> demuxer(new Demuxer);
    demuxer->input_ = SafeInput::open(path, abort, error);
    if (!demuxer->input_)
        return nullptr;
    demuxer->format_ = demuxer->input_->format();
    demuxer->isAvi_ = std::strcmp(demuxer->format_->iformat->name, "avi") == 0;
    if (!demuxer->chooseStreams(error))
        return nullptr;
    return demuxer;
}

bool Demuxer::chooseStreams(MediaError* error)
{
    packet_ = makePacket();
    if (!packet_) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return false;
    }
    for (unsigned i = 0; i < format_->nb_streams; ++i)
        format_->streams[i]->discard = AVDISCARD_ALL;

    int video = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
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
        const int entries = avformat_index_get_entries_count(videoStream_);
        if (isAvi_ && entries > 0)
            firstKeyTs_ = avformat_index_get_entry(videoStream_, 0)->timestamp;
        else if (videoStream_->start_time != AV_NOPTS_VALUE)
            firstKeyTs_ = videoStream_->start_time;
        slotZeroTs_ = firstKeyTs_;
    }
    if (audio >= 0) {
        audioIndex_ = audio;
        audioStream_ = format_->streams[audio];
    }
    return true;
}

double Demuxer::frameRate() const
{
    // An AVI stream's time base is one frame slot.
    const AVRational tb = videoStream_->time_base;
    double fps = 0.0;
    if (isAvi_ && tb.num > 0 && tb.den > 0)
        fps = av_q2d(av_inv_q(tb));
    if (!(fps > 0.0 && fps <= 1000.0)) {
        const AVRational guess = av_guess_frame_rate(format_, videoStream_, nullptr);
        fps = guess.num > 0 && guess.den > 0 ? av_q2d(guess) : 25.0;
    }
    if (!(fps > 0.0 && fps <= 1000.0))
        fps = 25.0;
    return fps;
}

double Demuxer::sampleAspect() const
{
    double aspect = 1.0;
    const AVRational sar = av_guess_sample_aspect_ratio(format_, videoStream_, nullptr);
    if (sar.num > 0 && sar.den > 0)
        aspect = av_q2d(sar);
    if (!(aspect > 0.1 && aspect < 10.0))
        aspect = 1.0;
    return aspect;
}

std::int64_t Demuxer::soundLengthMs() const
{
    if (audioStream_->duration != AV_NOPTS_VALUE && audioStream_->duration > 0)
        return av_rescale_q(audioStream_->duration, audioStream_->time_base, AVRational{1, 1000});
    if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
        return format_->duration / 1000;
    return 0;
}

std::int64_t Demuxer::countSlots(double fps)
{
    const std::int64_t declared = videoStream_->nb_frames;
    if (!isAvi_) {
        if (declared > 0)
            return declared;
        if (videoStream_->duration != AV_NOPTS_VALUE && videoStream_->duration > 0)
            return std::llround(av_q2d(videoStream_->time_base) * videoStream_->duration * fps);
        if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0)
            return std::llround(format_->duration / double(AV_TIME_BASE) * fps);
        return scanSlots(firstKeyTs_, nullptr, fps);
    }
    if (const std::optional<std::int64_t> chunks = countAviChunks())
        return *chunks;
    const int entries = avformat_index_get_entries_count(videoStream_);
    // The slots after the last indexed chunk that is really in the file are counted from
    // there, which costs a keyframe interval at most.
    const int fitting = lastWholeEntry();
    const bool indexed = fitting > 0;
    const std::int64_t lastIndexedTs = indexed ? avformat_index_get_entry(videoStream_, fitting)->timestamp : firstKeyTs_;
    if (indexed && fitting == entries - 1) {
        const std::int64_t present = lastIndexedTs - slotZeroTs_ + 1;
        if (declared <= present)
            return present;
    }
    // A header promising more than the index holds, an index naming chunks past the end of
    // the data, or no index at all (a recording cut short): the chunks that are really there
    // decide. Empty chunks of dropped frames count as slots too.
    bool complete = false;
    const std::int64_t scanned = scanSlots(lastIndexedTs, &complete, fps);
    if (complete && scanned > 0)
        return scanned;
    const std::int64_t known = std::max(scanned, indexed ? lastIndexedTs - slotZeroTs_ + 1 : 0);
    if (known <= 0)
        return declared;
    return declared > 0 ? std::min(declared, known) : known;
}

// The last index entry whose chunk is wholly in the data; -1 when none is.
int Demuxer::lastWholeEntry() const
{
    int entry = avformat_index_get_entries_count(videoStream_) - 1;
    while (entry >= 0) {
        const AVIndexEntry* indexed = avformat_index_get_entry(videoStream_, entry);
        if (indexed->pos + indexed->size <= input_->dataEnd())
            break;
        --entry;
    }
    return entry;
}

// The chunks of the picture stream, counted where FFmpeg's index cannot see them: before the
// first indexed picture and after the last one that is wholly in the data. Between those two
// the timestamps count every chunk, empty ones included. Nothing when the file's chunks cannot
// be walked (damage, an odd layout, no time left): the index and the packets decide then.
std::optional<std::int64_t> Demuxer::countAviChunks()
{
    const AviChunkWalk walk(*input_, videoIndex_);
    const std::int64_t movi = walk.moviStart();
    if (movi < 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + kScanBudget;
    const int fitting = lastWholeEntry();
    if (fitting < 0)
        return countUnindexedChunks(walk, movi, deadline);
    const AVIndexEntry* first = avformat_index_get_entry(videoStream_, 0);
    const AVIndexEntry* last = avformat_index_get_entry(videoStream_, fitting);
    const std::int64_t lastEnd = walk.pictureEnd(last->pos);
    if (movi > first->pos || walk.pictureEnd(first->pos) < 0 || lastEnd < 0)
        return std::nullopt;
    const AviChunkWalk::Count before = walk.count(movi, first->pos, deadline);
    const AviChunkWalk::Count after = walk.count(lastEnd, input_->dataEnd(), deadline);
    if (!before.complete || !after.complete)
        return std::nullopt;
    slotZeroTs_ = first->timestamp - before.chunks;
    return last->timestamp - slotZeroTs_ + 1 + after.chunks;
}

// No index at all: every chunk is counted by the walk, and the first picture's timestamp,
// less the empty chunks before it, is slot 0's.
std::optional<std::int64_t> Demuxer::countUnindexedChunks(const AviChunkWalk& walk, std::int64_t movi,
                                                          std::chrono::steady_clock::time_point deadline)
{
    const AviChunkWalk::Count all = walk.count(movi, input_->dataEnd(), deadline);
    if (!all.complete || all.chunks <= all.leadingEmpty)
        return std::nullopt;
    seek(firstKeyTs_, videoIndex_);
    PacketPtr packet = firstVideoPacket();
    if (!packet || packet->dts == AV_NOPTS_VALUE)
        return std::nullopt;
    firstKeyTs_ = packet->dts;
    slotZeroTs_ = packet->dts - all.leadingEmpty;
    seek(firstKeyTs_, videoIndex_);
    return all.chunks;
}

// Counts slots from the keyframe at or before `from` to the end of what the demuxer can
// read, for a limited time; *complete says whether it got to the end of the data.
std::int64_t Demuxer::scanSlots(std::int64_t from, bool* complete, double fps)
{
    const auto until = std::chrono::steady_clock::now() + kScanBudget;
    std::int64_t last = AV_NOPTS_VALUE;
    bool ended = false;
    if (from > firstKeyTs_)
        seek(from, videoIndex_);
    videoStream_->discard = AVDISCARD_NONE;  // empty chunks too
    PacketPtr packet = makePacket();
    while (std::chrono::steady_clock::now() < until) {
        const int got = av_read_frame(format_, packet.get());
        if (got < 0) {
            ended = got == AVERROR_EOF || !(format_->pb && format_->pb->error && format_->pb->error != AVERROR_EOF);
            break;
        }
        if (packet->stream_index == videoIndex_ && packet->dts != AV_NOPTS_VALUE)
            last = last == AV_NOPTS_VALUE ? packet->dts : std::max(last, packet->dts);
        av_packet_unref(packet.get());
    }
    videoStream_->discard = AVDISCARD_DEFAULT;
    seek(firstKeyTs_, videoIndex_);
    if (complete)
        *complete = ended;
    if (last == AV_NOPTS_VALUE)
        return 0;
    if (isAvi_)
        return last - slotZeroTs_ + 1;
    return std::llround((last - firstKeyTs_) * av_q2d(videoStream_->time_base) * fps) + 1;
}

std::int64_t Demuxer::keyframeAtOrBefore(std::int64_t ts) const
{
    if (ts <= firstKeyTs_)
        return firstKeyTs_;
    if (indexKeysLie_) {
        auto it = confirmedKeys_.upper_bound(ts);
        return it == confirmedKeys_.begin() ? firstKeyTs_ : std::max(firstKeyTs_, *std::prev(it));
    }
    const int i = av_index_search_timestamp(videoStream_, ts, AVSEEK_FLAG_BACKWARD);
    if (i >= 0)
        return std::max(firstKeyTs_, avformat_index_get_entry(videoStream_, i)->timestamp);
    return ts;
}

void Demuxer::confirmKey(std::int64_t dts)
{
    if (confirmedKeys_.size() < kMaxConfirmedKeys)
        confirmedKeys_.insert(dts);
}

void Demuxer::setAudioWanted(bool on)
{
    audioWanted_ = on;
    audioStream_->discard = on ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    if (!on)
        audioPackets_.clear();
}

bool Demuxer::backlogFull() const { return backlogBytes_ > kMaxBacklogBytes; }

PacketPtr Demuxer::take(std::deque<PacketPtr>& queue)
{
    if (queue.empty())
        return nullptr;
    PacketPtr packet = std::move(queue.front());
    queue.pop_front();
    backlogBytes_ -= std::min(backlogBytes_, static_cast<std::size_t>(packet->size));
    return packet;
}

bool Demuxer::readPacket(MediaError* error)
{
    if (ended_)
        return true;
    const int got = av_read_frame(format_, packet_.get());
    if (got == AVERROR_EOF) {
        ended_ = true;
        return true;
    }
    if (got < 0) {
        const int ioError = format_->pb ? format_->pb->error : 0;
        if (got == AVERROR_EXIT || (ioError && ioError != AVERROR_EOF)) {
            // A read the system refused says why; anything else is a read that did not finish.
            const bool system = ioError < 0 && ioError > -4096;
            *error = system ? systemError(AVUNERROR(ioError)) : MediaError{MediaErrorKind::ReadFailed, {}};
            return false;
        }
        // Damaged data that the demuxer could not resynchronise past: the file ends here.
        ended_ = true;
        return true;
    }
    std::deque<PacketPtr>* queue = nullptr;
    if (packet_->stream_index == videoIndex_)
        queue = &videoPackets_;
    else if (packet_->stream_index == audioIndex_ && audioWanted_)
        queue = &audioPackets_;
    if (!queue) {
        av_packet_unref(packet_.get());
        return true;
    }
    backlogBytes_ += static_cast<std::size_t>(packet_->size);
    queue->push_back(std::move(packet_));
    packet_ = makePacket();
    return true;
}

PacketPtr Demuxer::firstVideoPacket()
{
    PacketPtr packet = makePacket();
    for (int read = 0; read < kFirstPacketReads; ++read) {
        if (av_read_frame(format_, packet.get()) < 0)
            return nullptr;
        if (packet->stream_index == videoIndex_)
            return packet;
        av_packet_unref(packet.get());
    }
    return nullptr;
}

bool Demuxer::seek(std::int64_t ts, int stream)
{
    int done = av_seek_frame(format_, stream, ts, AVSEEK_FLAG_BACKWARD);
    if (done < 0)
        done = avformat_seek_file(format_, stream, INT64_MIN, ts, ts, 0);
    if (done < 0)
        done = avformat_seek_file(format_, stream, INT64_MIN, ts, INT64_MAX, 0);
    dropQueued();
    return done >= 0;
}

void Demuxer::dropQueued()
{
    videoPackets_.clear();
    audioPackets_.clear();
    backlogBytes_ = 0;
    ended_ = false;
}

}  // namespace media
