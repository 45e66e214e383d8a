// A container opened the safe way: the path is opened by us (non-blocking, regular files
// only), FFmpeg reads it through our own I/O context, every nested open is refused, only a
// short list of self-contained containers is allowed, and an interrupt callback ends any
// blocking read when the device is closed or the open takes too long. A file that ends in
// a long run of zero bytes (a pre-allocated recording cut short) is read as if it ended
// soon after its last data, so no demuxer search wanders through the zeros.
//
// Threads: created, used and destroyed on one device's media thread.
#pragma once

#include "ffmpeg/FfmpegPtr.h"
#include "MediaError.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

namespace media {

class SafeInput {
public:
    // Containers this engine reads: AVI first, then other self-contained ones. Never
    // playlists, references, image sequences or anything else that opens further files.
    static const char* allowedFormats();

    // nullptr with *error set when the file cannot be opened as a container we read.
    // `abort` (may be nullptr) ends blocking reads at once when it becomes true.
    static std::unique_ptr<SafeInput> open(const std::string& path, const std::atomic<bool>* abort,
                                           MediaError* error);
    ~SafeInput();

    SafeInput(const SafeInput&) = delete;
    SafeInput& operator=(const SafeInput&) = delete;

    AVFormatContext* format() const { return format_.get(); }
    // The size FFmpeg sees: the file's own, or less when it ends in a long run of zeros.
    std::int64_t dataEnd() const { return end_; }
    // Which file this is (device and inode), to tell whether two opens of a name found the same.
    std::pair<std::uint64_t, std::uint64_t> fileId() const { return id_; }
    // Reads up to `size` bytes at `offset` of the data without moving FFmpeg's position;
    // the count read, 0 past the end of the data, -1 when the system refused.
    std::int64_t readAt(std::int64_t offset, void* buffer, std::int64_t size) const;
    // Ends the open deadline: reads during playback may take as long as they need.
    void openFinished();
    // The file was written to since the open (its size or modification time differ): what is
    // read from now on may belong to another file altogether.
    bool changedSinceOpen() const;

private:
    SafeInput() = default;
    MediaError failure(MediaError content, int result);
    static int interrupted(void* opaque);
    static int readPacket(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    int fd_ = -1;
    int readErrno_ = 0;  // the last read the system refused
    std::int64_t size_ = 0;
    std::int64_t end_ = 0;
    std::int64_t offset_ = 0;  // where the next read starts
    std::pair<std::uint64_t, std::uint64_t> id_{0, 0};
    std::int64_t modifiedNs_ = 0;
    const std::atomic<bool>* abort_ = nullptr;
    std::atomic<std::int64_t> deadlineNs_{0};
    IoContextPtr io_;
    FormatContextPtr format_;
};

}  // namespace media
