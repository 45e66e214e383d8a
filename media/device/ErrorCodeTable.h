// The Danish texts of the layer's error codes, and the mapping of engine errors to codes.
// Some texts name a detail of the last refusal (the format without a decoder, the picture
// size); the layer keeps that detail per code so errorText() can name it. GUI thread only.
#pragma once

#include "MciLayer.h"
#include "MediaError.h"

#include <map>
#include <optional>
#include <string>

namespace media {

// The layer's code for an engine error.
MCIERROR errorCode(MediaErrorKind kind);

class ErrorCodeTable {
public:
    // Remembers the detail of an error so the text of its code can name it.
    MCIERROR record(const MediaError& error);
    std::optional<std::string> text(MCIERROR code) const;

private:
    std::map<MCIERROR, std::string> details_;
    std::map<MCIERROR, MediaErrorKind> kinds_;
};

}  // namespace media
