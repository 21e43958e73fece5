/*
 * Turns a StoreError into one text by testing its alternatives in turn.
 */
#include "DisplayCore/StoreError.h"

namespace displaycore {

std::string describe(const StoreError& error) {
    if (const auto* p = std::get_if<PresetStoreError>(&error)) {
        if (p->kind == PresetStoreError::Kind::unsupportedVersion)
            return "The file was written by a newer version (format " + std::to_string(p->version) +
                   ") and is left unchanged.";
        return "The file cannot be read and is left unchanged.";
    }
    if (const auto* f = std::get_if<support::files::FileError>(&error)) return f->message;
    // By elimination this is the JSONError; a type added to the variant needs its own branch
    // above.
    return std::get<support::JSONError>(error).message;
}

} // namespace displaycore
