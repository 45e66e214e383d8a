// The demuxing stage: the file opened safely, the streams chosen, packets read into one queue
// per stream, the keyframe index and the demuxer's seeks. In AVI every chunk of the picture
// stream is a frame slot, empty ones included, and its timestamp counts chunks: slot 0 is the
// stream's first chunk, which may be empty. Elsewhere slot 0 is the first picture. The index
// says where a decoder may start, unless decoding showed that the index calls packets
// keyframes that are none (then only keyframes the decoder confirmed count).
//
// Threads: created, used and destroyed on the thread of the reader that owns it.
#pragma once

#include "ffmpeg/FfmpegPtr.h"
#include "MediaError.h"
#include "ffmpeg/SafeInput.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace media {

class AviChunkWalk;

class Demuxer {
public:
    // nullptr with *error set when the file cannot be read or holds neither picture nor sound.
    static std::unique_ptr<Demuxer> open(const std::string& path, const std::atomic<bool>* abort,
                                         MediaError* error);

    AVFormatContext* format() const { return format_; }
    const char* containerName() const { return format_->iformat->name; }
    bool isAvi() const { return isAvi_; }
    AVStream* videoStream() const { return videoStream_; }  // nullptr: no picture stream
    AVStream* audioStream() const { return audioStream_; }  // nullptr: no sound stream
    int videoIndex() const { return videoIndex_; }
    int audioIndex() const { return audioIndex_; }

    std::pair<std::uint64_t, std::uint64_t> fileId() const { return input_->fileId(); }
    void openFinished() { input_->openFinished(); }
    bool fileChanged() const { return input_->changedSinceOpen(); }

    // The picture stream as the container describes it.
    double frameRate() const;
    double sampleAspect() const;
    // Frame slots in the file: what the index and the data really hold, which may be less
    // than the header promises (a recording cut short) or more than its index names. In AVI
    // it also settles the timestamp of slot 0; call it before numbering pictures.
    std::int64_t countSlots(double fps);
    // The sound stream's length in milliseconds; 0 when the file does not say.
    std::int64_t soundLengthMs() const;

    // The timestamp of slot 0.
    std::int64_t slotZeroTimestamp() const { return slotZeroTs_; }
    // The timestamp of the first picture, the first place a decoder can start.
    std::int64_t firstTimestamp() const { return firstKeyTs_; }
    std::int64_t keyframeAtOrBefore(std::int64_t ts) const;
    // A picture the decoder itself called key, at this packet time.
    void confirmKey(std::int64_t dts);
    // From now on only confirmed keyframes are starting points.
    void distrustIndexKeys() { indexKeysLie_ = true; }

    // Off: the sound stream is not even demuxed.
    void setAudioWanted(bool on);
    // Reads one packet into its stream's queue; false with *error set when reading broke off.
    // The end of the data, or damage the demuxer cannot read past, ends the file instead.
    bool readPacket(MediaError* error);
    bool ended() const { return ended_; }
    void setEnded() { ended_ = true; }
    // The queues hold more than a decoder should ever have to wait for.
    bool backlogFull() const;
    PacketPtr takeVideoPacket() { return take(videoPackets_); }
    PacketPtr takeAudioPacket() { return take(audioPackets_); }
    // Up to the first few packets of the file, the first picture packet; nullptr if none.
    PacketPtr firstVideoPacket();

    // Moves to the packet at or before `ts` of `stream` and empties the queues.
    bool seek(std::int64_t ts, int stream);
    // Empties the queues; reading goes on where it stood.
    void dropQueued();

private:
    Demuxer() = default;
    bool chooseStreams(MediaError* error);
    int lastWholeEntry() const;
    std::optional<std::int64_t> countAviChunks();
    std::optional<std::int64_t> countUnindexedChunks(const AviChunkWalk& walk, std::int64_t movi,
                                                     std::chrono::steady_clock::time_point deadline);
    std::int64_t scanSlots(std::int64_t from, bool* complete, double fps);
    PacketPtr take(std::deque<PacketPtr>& queue);

    std::unique_ptr<SafeInput> input_;
    AVFormatContext* format_ = nullptr;
    bool isAvi_ = false;
    int videoIndex_ = -1;
    AVStream* videoStream_ = nullptr;
    int audioIndex_ = -1;
    AVStream* audioStream_ = nullptr;
    bool audioWanted_ = false;

    std::int64_t firstKeyTs_ = 0;
    std::int64_t slotZeroTs_ = 0;
    bool indexKeysLie_ = false;
    std::set<std::int64_t> confirmedKeys_;  // packet times of pictures the decoder called key

    bool ended_ = false;
    std::size_t backlogBytes_ = 0;
    std::deque<PacketPtr> videoPackets_;
    std::deque<PacketPtr> audioPackets_;
    PacketPtr packet_;
};

}  // namespace media
