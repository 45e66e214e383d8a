// Demuxing, decoding, frame numbering, exact positioning and conversion of one open file.
//
// Pictures are numbered by frame slot from 0. In AVI the packet DTS counts slots (one per
// chunk, empty chunks of dropped frames included) in decode order, so a decoded picture's
// slot is its packet DTS minus the decoder's reorder delay (has_b_frames); in other
// containers it is the presentation time times the frame rate. An exact seek decodes forward
// from the keyframe at or before the target without converting, retrying from the previous
// keyframe when the first picture is already past the target (open GOPs).
//
// Threads: everything here belongs to the device's media thread; nothing is shared.
#pragma once

#include "FfmpegPtr.h"
#include "MediaError.h"
#include "PictureConverter.h"
#include "SafeInput.h"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace media {

struct MediaInfo {
    bool hasVideo = false;
    bool hasAudio = false;  // a sound stream we can decode
    int width = 0;
    int height = 0;
    double sampleAspect = 1.0;  // width of a picture element over its height
    double fps = 25.0;
    std::int64_t length = 0;    // frame slots (video) or milliseconds (sound only)
    int sampleRate = 0;
    int channels = 0;           // as played: 1..8
    // For the trace only: FFmpeg's names of the container and the codecs ("avi", "cinepak",
    // "pcm_u8"); a codec name is empty when the file has no such stream.
    std::string container;
    std::string videoCodec;
    std::string audioCodec;
};

class MediaReader {
public:
    enum class Event { Video, Audio, End, Failed, Idle };

    static std::unique_ptr<MediaReader> open(const std::string& path, const std::atomic<bool>* abort,
                                             MediaError* error);
    ~MediaReader();

    const MediaInfo& info() const { return info_; }
    std::pair<std::uint64_t, std::uint64_t> fileId() const { return input_->fileId(); }
    void openFinished() { input_->openFinished(); }
    bool fileChanged() const { return input_->changedSinceOpen(); }

    // Off: the sound stream is not even demuxed (no sound output, or an untimed run).
    void setAudioEnabled(bool on);
    bool audioEnabled() const { return audioOn_; }
    bool videoFinished() const { return videoDone_; }
    // Picture packets given to the decoder since the last picture came out of it; at the end
    // of the pictures, many of them mean the data stopped decoding.
    std::int64_t fruitlessPackets() const { return fruitless_; }
    bool audioFinished() const { return audioDone_; }

    // Video: positions the decoders so that the next pictures follow `slot`, and hands back
    // the picture that slot shows (unconverted). Sound only: `slot` is in milliseconds and
    // *shown stays empty. False when `cancelled` said so or the file could not be read.
    bool seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                   const std::function<bool()>& cancelled);

    // At open: the picture of slot 0 when the file starts with a keyframe there, decoded by
    // a one-off decoder that hands it out at once (the play decoder holds its first picture
    // back for its threads and reordering, several pictures' decoding). The play decoder is
    // not positioned by this; seekExact() does that. False: use seekExact(0).
    bool firstPicture(FramePtr* shown);

    // The file's last picture and its slot, found by another reader of the same file: going
    // to the end shows it without decoding.
    void setFinalPicture(FramePtr picture, std::int64_t slot);

    // Decodes until a picture (wantVideo) or a block of sound (wantAudio) is ready.
    Event next(bool wantVideo, bool wantAudio);
    // After Event::Video: the picture and its slot (take it with takeVideoFrame()).
    FramePtr takeVideoFrame() { return std::move(video_); }
    std::int64_t videoSlot() const { return videoSlot_; }
    // After Event::Audio: interleaved float samples, already cut to start at the last seek.
    const std::vector<float>& audioSamples() const { return audio_; }
    std::size_t audioFrames() const { return audioFrames_; }

    QImage convert(const AVFrame* frame, int maxHeight = 0);
    const MediaError& error() const { return error_; }

private:
    enum class Feed { Got, NeedPacket, Done };
    MediaReader() = default;
    bool setUp(MediaError* error);
    bool openVideo(MediaError* error);
    bool openAudio();
    std::int64_t computeLength();
    std::int64_t scanSlots(std::int64_t from, bool* complete);
    std::int64_t slotOf(const AVFrame* frame);
    std::int64_t timestampOf(std::int64_t slot) const;
    std::int64_t keyframeAtOrBefore(std::int64_t ts) const;
    bool seekDemuxer(std::int64_t ts, int stream);
    FramePtr decodeAlone(AVPacket* packet);
    bool configureVideoDecoder(AVCodecContext* codec, int threads) const;
    BsfPtr makeUnpacker() const;
    void resetDecoders();
    Feed feedVideo();
    Feed feedAudio();
    bool readPacket();
    bool resample(AVFrame* frame);

    std::unique_ptr<SafeInput> input_;
    AVFormatContext* format_ = nullptr;
    MediaInfo info_;
    bool isAvi_ = false;

    int videoIndex_ = -1;
    AVStream* videoStream_ = nullptr;
    CodecContextPtr videoCodec_;
    BsfPtr bsf_;
    bool bsfDrained_ = false;
    bool videoDone_ = false;
    std::deque<PacketPtr> videoPackets_;
    PacketPtr bsfOut_;
    bool bsfOutPending_ = false;
    std::int64_t slotBase_ = 0;
    std::int64_t firstKeyTs_ = 0;
    bool indexKeysLie_ = false;
    std::set<std::int64_t> confirmedKeys_;  // packet times of pictures the decoder called key
    std::int64_t lastSlot_ = -1;
    bool slotKnown_ = false;
    std::int64_t lastDtsSent_ = AV_NOPTS_VALUE;
    std::int64_t fruitless_ = 0;
    std::int64_t skipBefore_ = AV_NOPTS_VALUE;  // while positioning: pass over pictures sent before this
    FramePtr decoded_;
    FramePtr carried_;  // the first picture past the last seek target, not handed out yet
    std::int64_t carriedSlot_ = 0;
    FramePtr video_;
    std::int64_t videoSlot_ = 0;
    FramePtr lastOut_;        // the latest picture out of the decoder
    std::int64_t lastOutSlot_ = 0;
    FramePtr finalPicture_;   // the file's last picture, once decoded
    std::int64_t finalSlot_ = 0;

    int audioIndex_ = -1;
    AVStream* audioStream_ = nullptr;
    CodecContextPtr audioCodec_;
    bool audioOn_ = false;
    bool audioDone_ = false;
    bool audioFlushed_ = false;
    std::deque<PacketPtr> audioPackets_;
    FramePtr audioFrame_;
    SwrPtr swr_;
    int swrFormat_ = -1;
    int swrRate_ = 0;
    AVChannelLayout swrLayout_{};
    double trimBefore_ = 0.0;   // seconds: sound before this point is dropped
    double nextAudioTime_ = 0.0;
    std::vector<float> audio_;
    std::size_t audioFrames_ = 0;

    bool demuxDone_ = false;
    std::size_t backlogBytes_ = 0;
    PacketPtr packet_;

    PictureConverter converter_;

    MediaError error_;
};

}  // namespace media
