// What an errno from opening, examining or reading a file means to the user. Pure function;
// any thread.
#pragma once

#include "MediaError.h"

namespace media {

// The detail of an error without a kind of its own is the errno's name.
MediaError systemError(int err);

}  // namespace media
