/*
 * Sorts an errno into a kind of error the user can be told about, in a single switch without
 * state. Several codes share one kind, and only the fallback fills in the detail.
 */
#include "ffmpeg/SystemError.h"

#include <cerrno>
#include <cstring>

namespace media {

MediaError systemError(int err)
{
    switch (err) {
    case ENOENT:
    case ESTALE:  // a network file deleted on the server
        return {MediaErrorKind::NotFound, {}};
    case ENAMETOOLONG:
        return {MediaErrorKind::NameTooLong, {}};
    case ELOOP:
        return {MediaErrorKind::LinkLoop, {}};
    case ENOTDIR:
        return {MediaErrorKind::PathNotAFolder, {}};
    case EACCES:
    case EPERM:
        return {MediaErrorKind::AccessDenied, {}};
    // On Linux, reading a directory gives EISDIR and opening a socket gives ENXIO.
    case EISDIR:
    case ENXIO:
    case ENODEV:
        return {MediaErrorKind::NotRegularFile, {}};
    case EAGAIN:  // a lease or mandatory lock held by another program
    case ETXTBSY:
        return {MediaErrorKind::Locked, {}};
    case EIO:
    case EREMOTEIO:
        return {MediaErrorKind::DiskError, {}};
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETUNREACH:
    case ENOLINK:
    case ECOMM:
    case ECONNABORTED:
    case ECONNRESET:
    case ECONNREFUSED:
        return {MediaErrorKind::Unreachable, {}};
    case EMFILE:
    case ENFILE:
        return {MediaErrorKind::TooManyFiles, {}};
    case ENOMEM:
        return {MediaErrorKind::OutOfMemory, {}};
    default: {
        // Unlike strerror, this gives the untranslated symbol, such as EINVAL, and null for a
        // number it does not know, which then becomes the detail itself.
        const char* name = strerrorname_np(err);
        return {MediaErrorKind::SystemError, name ? std::string(name) : std::to_string(err)};
    }
    }
}

}  // namespace media
