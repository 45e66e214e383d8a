/*
 * Turns media errors into command error codes, and those codes into Danish sentences for the user.
 * record() keeps the detail and kind of an error under its code, and text() later builds the
 * sentence from the code and what was kept. A detail can therefore appear only if record() ran
 * first.
 */
#include "ErrorTexts.h"

namespace media {

MCIERROR errorCode(MediaErrorKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is left out; the return at
    // the end takes values outside the enumeration.
    switch (kind) {
    case MediaErrorKind::None: return MCIERR_NO_ERROR;
    case MediaErrorKind::NoElement: return MCIERR_NO_ELEMENT;
    case MediaErrorKind::NotFound: return MCIERR_FILE_NOT_FOUND;
    case MediaErrorKind::AccessDenied: return MCIERR_ACCESS_DENIED;
    case MediaErrorKind::NotRegularFile: return MCIERR_NOT_A_REGULAR_FILE;
    case MediaErrorKind::TooShort: return MCIERR_FILE_TOO_SHORT;
    case MediaErrorKind::UnknownFormat: return MCIERR_UNKNOWN_FORMAT;
    case MediaErrorKind::NoVideoDecoder: return MCIERR_NO_DECODER;
    case MediaErrorKind::NoAudioDecoder: return MCIERR_NO_DECODER;
    case MediaErrorKind::PictureTooLarge: return MCIERR_PICTURE_TOO_LARGE;
    case MediaErrorKind::Damaged: return MCIERR_FILE_DAMAGED;
    case MediaErrorKind::ReadFailed: return MCIERR_DEVICE_FAILED;
    case MediaErrorKind::Timeout: return MCIERR_WAIT_TIMEOUT;
    }
    return MCIERR_DEVICE_FAILED;
}

MCIERROR ErrorTexts::record(const MediaError& error)
{
    const MCIERROR code = errorCode(error.kind);
    // One entry is kept per code: a second error with the same code replaces the first, so the
    // text describes the latest one.
    details_[code] = error.detail;
    kinds_[code] = error.kind;
    return code;
}

std::optional<std::string> ErrorTexts::text(MCIERROR code) const
{
    // A code that was never recorded is no error here; it just has an empty detail.
    const auto detailIt = details_.find(code);
    const std::string detail = detailIt == details_.end() ? std::string() : detailIt->second;
    switch (code) {
    case MCIERR_INVALID_DEVICE_ID:
        return "Der er ingen åben enhed med dette nummer.";
    case MCIERR_UNSUPPORTED_FUNCTION:
        return "Enheden kan ikke udføre denne kommando.";
    case MCIERR_WAIT_TIMEOUT:
        return "Enheden blev ikke færdig inden for 10 sekunder.";
    case MCIERR_FILE_NOT_FOUND:
        return "Filen findes ikke.";
    case MCIERR_ACCESS_DENIED:
        return "Du har ikke tilladelse til at læse filen.";
    case MCIERR_NOT_A_REGULAR_FILE:
        return "Navnet er en mappe, en enhed eller et rør, ikke en almindelig fil.";
    case MCIERR_FILE_TOO_SHORT:
        return "Filen er tom eller for kort til at være en video- eller lydfil.";
    case MCIERR_UNKNOWN_FORMAT:
        return "Filen er ikke en video- eller lydfil, som dette program kan læse.";
    case MCIERR_NO_DECODER: {
        const auto kindIt = kinds_.find(code);
        // Both missing decoders share this code, so the kept kind decides the word. After
        // NoAudioDecoder with detail "abc" the sentence ends in "lydformat (abc)."; with nothing
        // recorded it speaks of the picture format.
        const bool sound = kindIt != kinds_.end() && kindIt->second == MediaErrorKind::NoAudioDecoder;
        const std::string what = sound ? "lydformat" : "billedformat";
        if (detail.empty())
            return "Programmet kan ikke afkode filens " + what + ".";
        return "Programmet kan ikke afkode filens " + what + " (" + detail + ").";
    }
    case MCIERR_PICTURE_TOO_LARGE:
        if (detail.empty())
            return "Billedet i filen er for stort til at blive vist.";
        return "Billedet i filen er for stort til at blive vist (" + detail + " punkter).";
    case MCIERR_FILE_DAMAGED:
        return "Filen er beskadiget og kan ikke læses.";
    case MCIERR_NO_ELEMENT:
        return "Der er ikke angivet nogen fil.";
    case MCIERR_UNKNOWN_DEVICE_TYPE:
        return "Enhedstypen findes ikke på dette system.";
    case MCIERR_OUTOFRANGE:
        return "Positionen ligger uden for filen.";
    case MCIERR_CANNOT_RECORD:
        return "Enheden kan ikke optage.";
    case MCIERR_CANNOT_EJECT:
        return "Enheden kan ikke skubbe et medie ud.";
    case MCIERR_NOT_PLAYING:
        return "Enheden afspiller ikke.";
    case MCIERR_DEVICE_FAILED:
        return "Filen kunne ikke læses færdig.";
    default:
        // Success ends up here too, so callers must be ready for no text.
        return std::nullopt;
    }
}

}  // namespace media
