// Errors inside the engine are values: a kind and a detail (a format name, a size, a system
// error's name). The layer turns them into its error codes and Danish texts in one table
// (ErrorCodeTable). Used on every thread; plain data.
#pragma once

#include <string>

namespace media {

enum class MediaErrorKind {
    None,
    NoElement,
    NotFound,
    NameTooLong,
    LinkLoop,
    PathNotAFolder,
    AccessDenied,
    NotRegularFile,
    Locked,
    DiskError,
    Unreachable,
    TooManyFiles,
    OutOfMemory,
    SystemError,
    TooShort,
    UnknownFormat,
    NoStreams,
    NoVideoDecoder,
    NoAudioDecoder,
    PictureTooLarge,
    Damaged,
    ReadFailed,
    Timeout,
};

struct MediaError {
    MediaErrorKind kind = MediaErrorKind::None;
    std::string detail;

    explicit operator bool() const { return kind != MediaErrorKind::None; }
};

}  // namespace media
