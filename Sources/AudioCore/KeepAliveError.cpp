/*
 * Builds the user's sentence for a keep-alive failure from the fields its kind uses; an unknown
 * kind gives empty text.
 */
#include "AudioCore/KeepAliveError.h"

namespace audiocore {

std::string KeepAliveError::text() const {
    switch (kind) {
    case Kind::unsupportedFormat: return "unsupported stream format: " + description;
    case Kind::coreAudio: return step + " failed (OSStatus " + std::to_string(status) + ")";
    case Kind::deviceMissing: return "device not connected";
    }
    return {};
}

} // namespace audiocore
