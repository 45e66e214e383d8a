// Errors inside the engine are values: a kind and a detail (a format name, a size, a system
// message). The layer turns them into its error codes and Danish texts in one table
// (ErrorTexts). Used on every thread; plain data.
#pragma once

#include "MciLayer.h"

#include <string>

namespace media {

enum class MediaErrorKind {
    None,
    NoElement,
    NotFound,
    AccessDenied,
    NotRegularFile,
    TooShort,
    UnknownFormat,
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

MCIERROR errorCode(MediaErrorKind kind);

}  // namespace media
