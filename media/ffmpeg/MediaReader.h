// media/ffmpeg/: everything that includes FFmpeg's headers (the build refuses them elsewhere):
// the safe input, the demuxer, the picture and sound decoders, picture conversion, FFmpeg's
// log, and the reader that composes them for the device's threads.
//
// One open file read in stages: the demuxer (Demuxer), the picture decoder (VideoDecoder),
// the sound decoder (AudioDecoder) and the conversion of pictures for display
// (PictureConverter). This front composes them for the threads that read, which see neither
// FFmpeg's headers nor the stages: pictures travel as opaque FramePtr.
//
// Pictures are numbered by frame slot from 0; a sound-only file counts milliseconds instead.
//
// Threads: a reader belongs to the thread that opened it, and nothing in it is shared. A
// device has up to three at once, each with a reader of its own on the same file: the media
// thread's, the search for the file's last picture, and the preparing of the pictures of the
// next steps (the latter two decode one at a time). Only the abort flag given to open() is set
// from elsewhere.
#pragma once

#include "ffmpeg/Frame.h"
#include "MediaError.h"
#include "MediaInfo.h"

#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace media {

class AudioDecoder;
class Demuxer;
class PictureConverter;
class VideoDecoder;

class MediaReader {
public:
    enum class Event { Video, Audio, End, Failed, Idle };

    static std::unique_ptr<MediaReader> open(const std::string& path, const std::atomic<bool>* abort,
                                             MediaError* error);
    ~MediaReader();

    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const MediaInfo& info() const { return info_; }
    std::pair<std::uint64_t, std::uint64_t> fileId() const;
    void openFinished();
    bool fileChanged() const;

    // Off: the sound stream is not even demuxed (no sound output, or an untimed run).
    void setAudioEnabled(bool on);
    bool audioEnabled() const;
    bool videoFinished() const;
    // Picture packets given to the decoder since the last picture came out of it; at the end
    // of the pictures, many of them mean the data stopped decoding.
    std::int64_t fruitlessPackets() const;
    bool audioFinished() const;

    // Video: positions the decoders so that the next pictures follow `slot`, and hands back
    // the picture that slot shows (unconverted). Sound only: `slot` is in milliseconds and
    // *shown stays empty. False when `cancelled` said so or the file could not be read.
    bool seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                   const std::function<bool()>& cancelled);

    // Where decoding starts for the picture of `slot` (an opaque timestamp): pictures with the
    // same start come out of one pass.
    std::int64_t decodeStartFor(std::int64_t slot) const;
    // Reading on to `slot`: the pictures well before it that nothing refers to are passed over.
    void passOverUntil(std::int64_t slot);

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
    FramePtr takeVideoFrame();
    std::int64_t videoSlot() const;
    // After Event::Audio: interleaved float samples, already cut to start at the last seek.
    const std::vector<float>& audioSamples() const;
    std::size_t audioFrames() const;

    QImage convert(const AVFrame* frame, int maxHeight = 0);
    // A compact copy of the picture for a convert() later at `maxHeight`.
    FramePtr keep(const AVFrame* frame, int maxHeight);

    // For a reader kept for later passes: lets the picture decoder, the pictures it holds and
    // the converter's buffers go, keeping the demuxer and what is known of the file. The next
    // seekExact() opens a decoder again; until then no pictures come.
    void releaseDecoding();

    const MediaError& error() const { return error_; }

private:
    MediaReader();
    bool setUp(MediaError* error);
    void resetStages();
    bool rewind(std::int64_t ts, int stream);

    std::unique_ptr<Demuxer> demuxer_;
    std::unique_ptr<VideoDecoder> video_;  // nullptr: no picture stream
    std::unique_ptr<AudioDecoder> audio_;  // nullptr: no sound we can decode
    std::unique_ptr<PictureConverter> converter_;
    MediaInfo info_;
    MediaError error_;
};

}  // namespace media
