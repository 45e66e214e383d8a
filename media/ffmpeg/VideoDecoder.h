// The picture stage: the bitstream filter and the decoder of the video stream, the numbering
// of decoded pictures by frame slot, and the exact seek.
//
// In AVI the packet DTS counts slots (one per chunk, empty chunks of dropped or repeated frames
// included) and the pictures, in the order they are shown, take the slots of the non-empty
// chunks in the order they are stored. The decoder hands a picture out D = has_b_frames
// pictures after the packet that completes it, so packets are numbered by their order among
// the pictures sent since the last reset, and a picture's number is its packet's number minus
// D: the delay counts pictures, not slots, which differ wherever empty chunks lie between. In
// other containers a picture's slot is its presentation time times the frame rate.
// An exact seek decodes forward from the keyframe at or before the target without
// converting, retrying from the previous keyframe when the first picture is already past the
// target (open GOPs).
//
// Threads: belongs to the media thread of the reader that made it.
#pragma once

#include "ffmpeg/FfmpegPtr.h"
#include "ffmpeg/Feed.h"
#include "MediaError.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace media {

class Demuxer;

class VideoDecoder {
public:
    explicit VideoDecoder(Demuxer& demuxer) : demuxer_(demuxer) {}
    ~VideoDecoder();

    bool open(double fps, MediaError* error);
    // Lets the decoder, the filter and every picture they handed out go, keeping what is known
    // of the file (its keyframes, its last picture). The next exact seek opens them again.
    void release();

    // The next picture, pulling packets from the demuxer's queue; Feed::Got leaves it to
    // take() with its slot.
    Feed feed();
    FramePtr take() { return std::move(video_); }
    std::int64_t slot() const { return videoSlot_; }
    bool finished() const { return videoDone_; }
    void setFinished() { videoDone_ = true; }
    // Packets given to the decoder since the last picture came out of it.
    std::int64_t fruitlessPackets() const { return fruitless_; }
    // Empties the decoder and the filter, for a new start after a demuxer seek.
    void reset();

    // Decodes forward to `slot` and hands back the picture it shows. `rewind` moves the
    // demuxer to a timestamp and resets every stage. False: `cancelled` said so, reading
    // broke off (*error says why) or nothing decodable was found.
    bool seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                   const std::function<bool()>& cancelled, const std::function<void(std::int64_t)>& rewind,
                   MediaError* error);

    // The keyframe timestamp an exact seek to `slot` starts from.
    std::int64_t decodeStartFor(std::int64_t slot) const;
    // Decoding on from here, pictures well before `slot` that no other picture refers to are
    // passed over, as an exact seek does; those the last few before it are all decoded, so
    // the picture `slot` shows comes out exact.
    void passOverUntil(std::int64_t slot);

    // The picture of this first packet, decoded by a one-off decoder that hands it out at
    // once; nullptr unless the packet is the file's first picture and a keyframe.
    FramePtr decodeFirst(AVPacket* packet);

    // The file's last picture and its slot, once known: going to the end shows it without
    // decoding.
    void setFinalPicture(FramePtr picture, std::int64_t slot);
    // True when `slot` is at or past the final picture: *copy is a copy of it (nullptr when
    // no memory was left for one).
    bool finalPictureFor(std::int64_t slot, FramePtr* copy, std::int64_t* finalSlot) const;

private:
    enum class Pulled { Picture, Stopped, Failed };
    bool openStages(MediaError* error);
    Pulled pull(MediaError* error);
    bool configure(AVCodecContext* codec, int threads) const;
    BsfPtr makeUnpacker() const;
    std::int64_t slotOf(const AVFrame* frame);
    std::int64_t sentTimestamp(std::int64_t number) const;
    std::int64_t timestampOf(std::int64_t slot) const;
    bool sendFiltered();

    Demuxer& demuxer_;
    AVStream* stream_ = nullptr;
    bool isAvi_ = false;
    double fps_ = 25.0;
    CodecContextPtr codec_;
    BsfPtr bsf_;
    bool bsfDrained_ = false;
    bool videoDone_ = false;
    PacketPtr bsfOut_;
    bool bsfOutPending_ = false;
    std::int64_t lastSlot_ = -1;
    bool slotKnown_ = false;
    // AVI: the packet times of the latest pictures sent since the reset, by their number.
    std::deque<std::int64_t> sentTimes_;
    std::int64_t firstSentNumber_ = 0;  // the number of sentTimes_.front()
    std::int64_t nextNumber_ = 0;
    std::int64_t lastNumber_ = -1;      // of the latest picture out
    std::int64_t fruitless_ = 0;
    std::int64_t skipBefore_ = AV_NOPTS_VALUE;  // while positioning: pass over pictures sent before this
    FramePtr decoded_;
    FramePtr carried_;  // the first picture past the last seek target, not handed out yet
    std::int64_t carriedSlot_ = 0;
    FramePtr video_;
    std::int64_t videoSlot_ = 0;
    FramePtr lastOut_;  // the latest picture out of the decoder
    std::int64_t lastOutSlot_ = 0;
    FramePtr finalPicture_;  // the file's last picture, once decoded
    std::int64_t finalSlot_ = 0;
};

}  // namespace media
