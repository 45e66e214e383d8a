/*
 * Turns the reason a file could not be opened or read into a numeric code, and that code into a
 * sentence for the user. Errors pass through record(), which picks the code and stores the error's
 * detail and kind under it; text() later looks both up by the code alone. The stored entries are
 * optional: a code that was never recorded still gets its sentence, just without the detail. Each
 * code holds one entry, so a newer error with the same code replaces the older one.
 */
#include "device/ErrorCodeTable.h"

namespace media {

MCIERROR errorCode(MediaErrorKind kind)
{
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a code.
    switch (kind) {
    case MediaErrorKind::None: return MCIERR_NO_ERROR;
    case MediaErrorKind::NoElement: return MCIERR_NO_ELEMENT;
    case MediaErrorKind::NotFound: return MCIERR_FILE_NOT_FOUND;
    case MediaErrorKind::NameTooLong: return MCIERR_NAME_TOO_LONG;
    case MediaErrorKind::LinkLoop: return MCIERR_LINK_LOOP;
    case MediaErrorKind::PathNotAFolder: return MCIERR_PATH_NOT_A_FOLDER;
    case MediaErrorKind::AccessDenied: return MCIERR_ACCESS_DENIED;
    case MediaErrorKind::NotRegularFile: return MCIERR_NOT_A_REGULAR_FILE;
    case MediaErrorKind::Locked: return MCIERR_FILE_LOCKED;
    case MediaErrorKind::DiskError: return MCIERR_DISK_ERROR;
    case MediaErrorKind::Unreachable: return MCIERR_UNREACHABLE;
    case MediaErrorKind::TooManyFiles: return MCIERR_TOO_MANY_FILES;
    case MediaErrorKind::OutOfMemory: return MCIERR_OUT_OF_MEMORY;
    case MediaErrorKind::SystemError: return MCIERR_SYSTEM_ERROR;
    case MediaErrorKind::TooShort: return MCIERR_FILE_TOO_SHORT;
    case MediaErrorKind::UnknownFormat: return MCIERR_UNKNOWN_FORMAT;
    case MediaErrorKind::NoStreams: return MCIERR_NO_STREAMS;
    // Both decoder kinds collapse into one code, so the code alone no longer tells picture from
    // sound; record() keeps the kind for that reason.
    case MediaErrorKind::NoVideoDecoder: return MCIERR_NO_DECODER;
    case MediaErrorKind::NoAudioDecoder: return MCIERR_NO_DECODER;
    case MediaErrorKind::PictureTooLarge: return MCIERR_PICTURE_TOO_LARGE;
    case MediaErrorKind::Damaged: return MCIERR_FILE_DAMAGED;
    case MediaErrorKind::ReadFailed: return MCIERR_DEVICE_FAILED;
    case MediaErrorKind::Timeout: return MCIERR_WAIT_TIMEOUT;
    }
    // Reached only by a value that matches no case; it then shares the code of ReadFailed.
    return MCIERR_DEVICE_FAILED;
}

MCIERROR ErrorCodeTable::record(const MediaError& error)
{
    const MCIERROR code = errorCode(error.kind);
    // Assigned even when the detail is empty, so a detail left by an earlier error with this code
    // cannot show up in the new text.
    details_[code] = error.detail;
    kinds_[code] = error.kind;
    return code;
}

std::optional<std::string> ErrorCodeTable::text(MCIERROR code) const
{
    // Uses find() because operator[] would insert an entry and cannot be called in a const method.
    const auto detailIt = details_.find(code);
    const std::string detail = detailIt == details_.end() ? std::string() : detailIt->second;
    switch (code) {
    case MCIERR_INVALID_DEVICE_ID:
        return "Der er ingen åben enhed med dette nummer.";
    case MCIERR_UNSUPPORTED_FUNCTION:
        return "Enheden kan ikke udføre denne kommando.";
    // The sentence spells out the length of kWaitLimit, so the two must be changed together.
    case MCIERR_WAIT_TIMEOUT:
        return "Enheden blev ikke færdig inden for 10 sekunder.";
    case MCIERR_FILE_NOT_FOUND:
        return "Filen findes ikke.";
    case MCIERR_NAME_TOO_LONG:
        return "Filens navn eller sti er længere, end systemet tillader.";
    case MCIERR_LINK_LOOP:
        return "Filen kan ikke findes, fordi stien indeholder symbolske links, der peger i ring.";
    case MCIERR_PATH_NOT_A_FOLDER:
        return "Filen kan ikke findes, fordi en del af stien er en fil og ikke en mappe.";
    case MCIERR_FILE_LOCKED:
        return "Filen er låst af et andet program.";
    case MCIERR_DISK_ERROR:
        return "Der opstod en fejl på disken eller drevet, da filen skulle læses.";
    case MCIERR_UNREACHABLE:
        return "Drevet eller netværksmappen, som filen ligger på, kan ikke nås.";
    case MCIERR_TOO_MANY_FILES:
        return "Der er for mange filer åbne på én gang. Luk nogle filer eller programmer, og prøv igen.";
    case MCIERR_OUT_OF_MEMORY:
        return "Der er ikke hukommelse nok til at åbne filen.";
    case MCIERR_SYSTEM_ERROR:
        // An empty detail gets its own sentence, which avoids ending in a bare "()".
        if (detail.empty())
            return "Filen kunne ikke åbnes på grund af en uventet fejl i systemet.";
        return "Filen kunne ikke åbnes på grund af en uventet fejl i systemet (" + detail + ").";
    case MCIERR_NO_STREAMS:
        return "Filen indeholder hverken billeder eller lyd.";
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
        // Without a recorded kind the text falls back to the picture wording. Example:
        // NoVideoDecoder with detail "abc", then NoAudioDecoder with an empty detail, leaves the
        // sound kind and no detail, giving "lydformat" without parentheses.
        const bool sound = kindIt != kinds_.end() && kindIt->second == MediaErrorKind::NoAudioDecoder;
        const std::string what = sound ? "lydformat" : "billedformat";
        if (detail.empty())
            return "Programmet kan ikke afkode filens " + what + ".";
        return "Programmet kan ikke afkode filens " + what + " (" + detail + ").";
    }
    case MCIERR_PICTURE_TOO_LARGE:
        if (detail.empty())
            return "Billedet i filen er for stort til at blive vist.";
        // The unit follows the detail directly, so the detail must hold just the size.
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
        // Codes without a sentence, MCIERR_NO_ERROR among them, give nullopt rather than an empty
        // string, so callers must check before using the result.
        return std::nullopt;
    }
}

}  // namespace media
