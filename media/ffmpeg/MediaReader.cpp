/*
 * Runs one demuxer and up to two decoders as a single reader that is pulled for output. setUp
 * fills info_ from the chosen streams, then each next() asks the wanted decoders and reads a
 * packet only when one of them needs it. Packets wait in the demuxer's queues, so a change of
 * position has to clear queues and decoders together, which rewind and resetStages do. Files
 * without a picture stream count positions and length in milliseconds of sound instead of frame
 * slots.
 */
#include "ffmpeg/MediaReader.h"

#include "ffmpeg/AudioDecoder.h"
#include "ffmpeg/CodecTag.h"
#include "ffmpeg/Demuxer.h"
#include "ffmpeg/PictureConverter.h"
#include "ffmpeg/VideoDecoder.h"

namespace media {

MediaReader::MediaReader() : converter_(std::make_unique<PictureConverter>()) {}

// The stages go in reverse order of their making: the decoders before the demuxer they read from.
MediaReader::~MediaReader() = default;

std::unique_ptr<MediaReader> MediaReader::open(const std::string& path, const std::atomic<bool>* abort,
                                               MediaError* error)
{
    std::unique_ptr<MediaReader> reader(new MediaReader);
    reader->demuxer_ = Demuxer::open(path, abort, error);
    if (!reader->demuxer_)
        return nullptr;
    if (!reader->setUp(error))
        return nullptr;
    return reader;
}

bool MediaReader::setUp(MediaError* error)
{
    info_.container = demuxer_->containerName();
    if (const AVStream* stream = demuxer_->videoStream()) {
        info_.videoCodec = codecName(stream->codecpar);
        info_.fps = demuxer_->frameRate();
        video_ = std::make_unique<VideoDecoder>(*demuxer_);
        // A video decoder that does not open fails the whole file; a sound decoder that does not
        // open is dropped when there is a picture.
        if (!video_->open(info_.fps, error))
            return false;
        info_.hasVideo = true;
        info_.width = stream->codecpar->width;
        info_.height = stream->codecpar->height;
        info_.sampleAspect = demuxer_->sampleAspect();
    }
    if (const AVStream* stream = demuxer_->audioStream()) {
        info_.audioCodec = codecName(stream->codecpar);
        audio_ = std::make_unique<AudioDecoder>(*demuxer_);
        if (audio_->open()) {
            info_.hasAudio = true;
            info_.sampleRate = audio_->sampleRate();
            info_.channels = audio_->channels();
            if (!info_.hasVideo)
                setAudioEnabled(true);
        } else {
            // A null audio_ means no sound to the other methods: audioEnabled() is then false and
            // audioFinished() true.
            audio_.reset();
            if (!info_.hasVideo) {
                *error = {MediaErrorKind::NoAudioDecoder, info_.audioCodec};
                return false;
            }
        }
    }

    info_.length = info_.hasVideo ? demuxer_->countSlots(info_.fps) : demuxer_->soundLengthMs();
    // Zero is also the answer for a sound length the file does not state, so such a file is
    // refused.
    if (info_.length <= 0) {
        *error = {MediaErrorKind::Damaged, {}};
        return false;
    }
    return true;
}

std::pair<std::uint64_t, std::uint64_t> MediaReader::fileId() const { return demuxer_->fileId(); }
void MediaReader::openFinished() { demuxer_->openFinished(); }
bool MediaReader::fileChanged() const { return demuxer_->fileChanged(); }

void MediaReader::setAudioEnabled(bool on)
{
    if (audio_)
        audio_->setEnabled(on);
}

bool MediaReader::audioEnabled() const { return audio_ && audio_->enabled(); }
bool MediaReader::videoFinished() const { return video_ && video_->finished(); }
std::int64_t MediaReader::fruitlessPackets() const { return video_ ? video_->fruitlessPackets() : 0; }
bool MediaReader::audioFinished() const { return !audio_ || audio_->finished(); }
// This accessor and the three after it need their decoder to exist; a Video or Audio event from
// next() proves it.
FramePtr MediaReader::takeVideoFrame() { return video_->take(); }
std::int64_t MediaReader::videoSlot() const { return video_->slot(); }
const std::vector<float>& MediaReader::audioSamples() const { return audio_->samples(); }
std::size_t MediaReader::audioFrames() const { return audio_->frames(); }

void MediaReader::resetStages()
{
    // This also clears the demuxer's ended mark, so reading can resume after the end.
    demuxer_->dropQueued();
    if (video_)
        video_->reset();
    if (audio_)
        audio_->reset();
}

// A demuxer seek leaves nothing in any stage that was read before it.
bool MediaReader::rewind(std::int64_t ts, int stream)
{
    // The stages are reset even when the seek failed, because Demuxer::seek empties the queues
    // either way.
    const bool found = demuxer_->seek(ts, stream);
    resetStages();
    return found;
}

bool MediaReader::seekExact(std::int64_t slot, FramePtr* shown, std::int64_t* shownSlot,
                            const std::function<bool()>& cancelled)
{
    error_ = {};
    if (!info_.hasVideo) {
        const AVStream* stream = demuxer_->audioStream();
        audio_->setTrim(slot / 1000.0);
        // Slot 1500 is 1.5 s: with a time base of 1/48000 it becomes timestamp 72000, to which the
        // stream's own start is added.
        std::int64_t ts = av_rescale_q(slot, AVRational{1, 1000}, stream->time_base);
        if (stream->start_time != AV_NOPTS_VALUE)
            ts += stream->start_time;
        if (!rewind(ts, demuxer_->audioIndex()) && slot > 0) {
            error_ = {MediaErrorKind::Damaged, {}};
            return false;
        }
        *shownSlot = slot;
        return true;
    }

    if (audio_)
        audio_->setTrim(slot / info_.fps);
    FramePtr final;
    if (video_->finalPictureFor(slot, &final, shownSlot)) {
        // No seek is needed for this picture. The reset must come before the marks, because
        // dropQueued would clear the demuxer's ended mark again.
        resetStages();
        demuxer_->setEnded();
        video_->setFinished();
        if (audio_)
            audio_->setFinished();
        *shown = std::move(final);
        return *shown != nullptr;
    }
    // The decoder moves the file through this callback, so the sound stage and its queue are reset
    // along with the picture's.
    return video_->seekExact(slot, shown, shownSlot, cancelled,
                             [this](std::int64_t ts) { rewind(ts, demuxer_->videoIndex()); }, &error_);
}

std::int64_t MediaReader::decodeStartFor(std::int64_t slot) const
{
    return video_ ? video_->decodeStartFor(slot) : 0;
}

void MediaReader::passOverUntil(std::int64_t slot)
{
    if (video_)
        video_->passOverUntil(slot);
}

bool MediaReader::firstPicture(FramePtr* shown)
{
    if (!demuxer_->isAvi() || !info_.hasVideo)
        return false;
    PacketPtr packet = demuxer_->firstVideoPacket();
    FramePtr picture = packet ? video_->decodeFirst(packet.get()) : nullptr;
    // Looking for the first packet moved the file position and may have fed the decoder, so both
    // go back even without a picture.
    rewind(demuxer_->firstTimestamp(), demuxer_->videoIndex());
    if (!picture)
        return false;
    *shown = std::move(picture);
    return true;
}

void MediaReader::releaseDecoding()
{
    demuxer_->dropQueued();
    if (video_)
        video_->release();
    // Pictures it converted and that are still shown keep their own buffers until let go.
    converter_ = std::make_unique<PictureConverter>();
}

void MediaReader::setFinalPicture(FramePtr picture, std::int64_t slot)
{
    if (video_)
        video_->setFinalPicture(std::move(picture), slot);
}

MediaReader::Event MediaReader::next(bool wantVideo, bool wantAudio)
{
    wantVideo = wantVideo && info_.hasVideo;
    wantAudio = wantAudio && audioEnabled();
    for (;;) {
        bool needPacket = false;
        if (wantVideo) {
            const Feed fed = video_->feed();
            if (fed == Feed::Got)
                return Event::Video;
            needPacket = needPacket || fed == Feed::NeedPacket;
        }
        if (wantAudio) {
            const Feed fed = audio_->feed();
            if (fed == Feed::Got)
                return Event::Audio;
            needPacket = needPacket || fed == Feed::NeedPacket;
        }
        if (!needPacket)
            return wantVideo || wantAudio ? Event::End : Event::Idle;
        // Picture packets are queued even when only sound is wanted, so they can pile up here.
        // Idle hands control back instead of letting the queues grow without limit.
        if (demuxer_->backlogFull())
            return Event::Idle;
        // Reaching the end of the data is no failure: the loop goes round again and the decoders'
        // answers decide when End is reported.
        if (!demuxer_->readPacket(&error_))
            return Event::Failed;
    }
}

QImage MediaReader::convert(const AVFrame* frame, int maxHeight) { return converter_->convert(frame, maxHeight); }

FramePtr MediaReader::keep(const AVFrame* frame, int maxHeight) { return converter_->keep(frame, maxHeight); }

}  // namespace media
