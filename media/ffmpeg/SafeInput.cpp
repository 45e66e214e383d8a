/*
 * Opens one local media file for FFmpeg through a descriptor of its own, so that the demuxer reads
 * solely through the callbacks given here. open() checks the file, probes its format against a
 * fixed list and then parses the headers; the first step that fails fills `error` and returns
 * null. readPacket() and seek() share offset_ and treat end_, which leaves out a tail of zeros, as
 * the end of the file. The abort flag and the deadline stop long reads through interrupted(), and
 * failure() turns what happened into the reported error. openFinished() has to follow a successful
 * open, or the deadline goes on applying to later reads.
 */
#include "ffmpeg/SafeInput.h"

#include "ffmpeg/SystemError.h"
#include "ffmpeg/ZeroTail.h"

extern "C" {
#include <libavutil/avstring.h>
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace media {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr auto kOpenDeadline = std::chrono::seconds(10);

std::int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Any file a demuxer wants to open besides the one we handed over is refused.
int refuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EPERM);
}

// An AVI header describes its streams fully; decoding pictures only to learn what the
// header already says costs more than the rest of an open.
bool headersSuffice(const AVFormatContext* context)
{
    // False sends open() on to avformat_find_stream_info(), so one incomplete picture or sound
    // stream is enough to lose the shortcut; streams of other kinds neither help nor hinder.
    if (std::strcmp(context->iformat->name, "avi") != 0 || context->nb_streams == 0)
        return false;
    bool video = false;  // sound alone needs the duration estimate
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVCodecParameters* par = context->streams[i]->codecpar;
        switch (par->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (par->codec_id == AV_CODEC_ID_NONE || par->width <= 0 || par->height <= 0)
                return false;
            video = true;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (par->codec_id == AV_CODEC_ID_NONE || par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0)
                return false;
            break;
        default:
            break;
        }
    }
    return video;
}

std::int64_t modifiedNsOf(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

// Serves twice in open(): matched against the detected name, then set as the context's own
// whitelist. One common entry is enough, so a demuxer named "matroska,webm" passes.
const char* SafeInput::allowedFormats()
{
    return "avi,mov,mp4,matroska,webm,asf,mpeg,mpegts,wav";
}

int SafeInput::interrupted(void* opaque)
{
    auto* self = static_cast<SafeInput*>(opaque);
    if (self->abort_ && self->abort_->load())
        return 1;
    // Zero stands for no deadline, so after openFinished() only the abort flag can interrupt.
    const std::int64_t deadline = self->deadlineNs_.load();
    return deadline != 0 && steadyNs() > deadline ? 1 : 0;
}

// pread() leaves the descriptor's own position alone, so offset_ is the demuxer's only position
// and readAt() cannot disturb it. With end_ at 100 and offset_ at 90, a request for 65536 bytes is
// cut to 10.
int SafeInput::readPacket(void* opaque, std::uint8_t* buffer, int size)
{
    auto* self = static_cast<SafeInput*>(opaque);
    // Demuxers consult the interrupt callback only between their own reads; a close must
    // not wait for one that searches a long stretch of the file.
    if (self->abort_ && self->abort_->load())
        return AVERROR_EXIT;
    const std::int64_t left = self->end_ - self->offset_;
    // Below zero after a seek past the end, which seek() permits.
    if (left <= 0)
        return AVERROR_EOF;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(size, left));
    for (;;) {
        const ssize_t got = ::pread(self->fd_, buffer, wanted, static_cast<off_t>(self->offset_));
        if (got > 0) {
            self->offset_ += got;
            return static_cast<int>(got);
        }
        // The file has become shorter than end_ since it was opened.
        if (got == 0)
            return AVERROR_EOF;
        if (errno != EINTR) {
            // Kept for failure(), which prefers the system's reason to FFmpeg's result code.
            self->readErrno_ = errno;
            return AVERROR(errno);
        }
    }
}

std::int64_t SafeInput::seek(void* opaque, std::int64_t offset, int whence)
{
    auto* self = static_cast<SafeInput*>(opaque);
    // FFmpeg may combine this flag with whence; left in, it would match no case below.
    whence &= ~AVSEEK_FORCE;
    std::int64_t target = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        // A question about the size, not a move: offset_ stays, and the answer leaves out the zero
        // tail.
        return self->end_;
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = self->offset_ + offset;
        break;
    case SEEK_END:
        target = self->end_ + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (target < 0)
        return AVERROR(EINVAL);
    self->offset_ = target;
    return target;
}

// Returns the bytes read, fewer when the data ends first, 0 for a range outside the data and -1 on
// a read error. With end_ at 1000, 64 bytes wanted at 990 give 10. Neither offset_ nor readErrno_
// changes.
std::int64_t SafeInput::readAt(std::int64_t offset, void* buffer, std::int64_t size) const
{
    const std::int64_t wanted = std::min(size, end_ - offset);
    if (offset < 0 || wanted <= 0)
        return 0;
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::pread(fd_, bytes + done, static_cast<std::size_t>(wanted - done),
                                    static_cast<off_t>(offset + done));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        done += got;
    }
    return done;
}

void SafeInput::openFinished() { deadlineNs_.store(0); }

// Why reading the headers failed (`result` is FFmpeg's answer): the reads ran out of time, the
// system refused a read or memory, or (only then) the content itself.
MediaError SafeInput::failure(MediaError content, int result)
{
    // An abort also comes out as Timeout, since interrupted() does not tell the two apart.
    if (interrupted(this))
        return {MediaErrorKind::Timeout, {}};
    if (readErrno_ != 0)
        return systemError(readErrno_);
    if (result == AVERROR(ENOMEM))
        return {MediaErrorKind::OutOfMemory, {}};
    return content;
}

// Looks at the open descriptor, not the path: another file put in its place under the same name
// goes unnoticed. A failing fstat() counts as a change.
bool SafeInput::changedSinceOpen() const
{
    struct stat info {};
    if (::fstat(fd_, &info) != 0)
        return true;
    return static_cast<std::int64_t>(info.st_size) != size_ || modifiedNsOf(info) != modifiedNs_;
}

SafeInput::~SafeInput()
{
    format_.reset();  // before the I/O context it reads through
    io_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

std::unique_ptr<SafeInput> SafeInput::open(const std::string& path, const std::atomic<bool>* abort,
                                           MediaError* error)
{
    // Owned from the start, so each early return below releases through the destructor whatever
    // has been set up by then.
    std::unique_ptr<SafeInput> self(new SafeInput);
    self->abort_ = abort;
    if (path.empty()) {
        *error = {MediaErrorKind::NoElement, {}};
        return nullptr;
    }
    // Non-blocking, so a FIFO or a device node cannot hang us inside open(2).
    do
        self->fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (self->fd_ < 0 && errno == EINTR);
    if (self->fd_ < 0) {
        *error = systemError(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(self->fd_, &info) != 0) {
        *error = systemError(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *error = {MediaErrorKind::NotRegularFile, {}};
        return nullptr;
    }
    // Non-blocking mode was only for the open itself; reads are to wait for their data.
    const int flags = ::fcntl(self->fd_, F_GETFL);
    if (flags >= 0)
        ::fcntl(self->fd_, F_SETFL, flags & ~O_NONBLOCK);
    self->size_ = static_cast<std::int64_t>(info.st_size);
    self->id_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    self->modifiedNs_ = modifiedNsOf(info);
    if (self->size_ < 12) {
        *error = {MediaErrorKind::TooShort, {}};
        return nullptr;
    }
    self->end_ = dataEndBeforeZeroTail(self->fd_, self->size_);

    // Set before probing, so the time that takes counts against the limit too.
    self->deadlineNs_.store(steadyNs() + std::chrono::nanoseconds(kOpenDeadline).count());

    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferSize));
    if (!buffer) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return nullptr;
    }
    // The context keeps this raw pointer; it stays valid on return because only the unique_ptr
    // moves, not the object.
    self->io_.reset(avio_alloc_context(buffer, kIoBufferSize, 0, self.get(), &SafeInput::readPacket,
                                       nullptr, &SafeInput::seek));
    if (!self->io_) {
        // Only a successful avio_alloc_context() takes over the buffer.
        av_free(buffer);
        *error = {MediaErrorKind::OutOfMemory, {}};
        return nullptr;
    }

    const AVInputFormat* detected = nullptr;
    const int score = av_probe_input_buffer2(self->io_.get(), &detected, path.c_str(), nullptr, 0, 0);
    if (score < 0 || !detected) {
        *error = self->failure({MediaErrorKind::UnknownFormat, {}}, score);
        return nullptr;
    }
    // A guess from the name alone is no reason to call a file damaged when it fails to open.
    const MediaErrorKind unreadable = score > AVPROBE_SCORE_RETRY ? MediaErrorKind::Damaged : MediaErrorKind::UnknownFormat;
    if (av_match_list(detected->name, allowedFormats(), ',') <= 0) {
        *error = {MediaErrorKind::UnknownFormat, detected->name};
        return nullptr;
    }

    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        *error = {MediaErrorKind::OutOfMemory, {}};
        return nullptr;
    }
    context->pb = self->io_.get();
    // The custom I/O flag keeps FFmpeg from closing pb, which io_ owns.
    context->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_DISCARD_CORRUPT;
    context->interrupt_callback = {&SafeInput::interrupted, self.get()};
    context->io_open = &refuseNestedOpen;
    context->max_streams = 16;
    // Duplicated because the context frees its whitelists itself.
    context->format_whitelist = av_strdup(allowedFormats());
    context->protocol_whitelist = av_strdup("none");
    // The name is only a label here: all reading goes through our own I/O context.
    const int opened = avformat_open_input(&context, path.c_str(), detected, nullptr);
    if (opened < 0) {  // FFmpeg has freed the context
        *error = self->failure({unreadable, detected->name}, opened);
        return nullptr;
    }
    // Ownership passes only now: held by format_ earlier, a context that a failed open had already
    // freed would be freed again.
    self->format_.reset(context);
    if (context->nb_streams == 0) {
        *error = {MediaErrorKind::NoStreams, {}};
        return nullptr;
    }
    if (headersSuffice(context))
        return self;
    const int found = avformat_find_stream_info(context, nullptr);
    if (found < 0) {
        *error = self->failure({unreadable, detected->name}, found);
        return nullptr;
    }
    return self;
}

}  // namespace media
