/*
 * Both functions switch on the kind to decide which payload fields count, so a new kind that
 * carries data needs a case in each.
 */
#include "DisplayCore/DDCFailure.h"

#include <cstdio>

namespace displaycore {

std::string DDCFailure::description() const {
    switch (kind) {
    case Kind::outOfRange:
        return "out of range (" + std::to_string(requested) + " > max " + std::to_string(maximum) + ")";
    case Kind::notWritable: return control.label() + " writes are not enabled";
    case Kind::io: {
        char buf[16];
        // The cast prints a negative code as its 32-bit pattern, so -1 becomes FFFFFFFF, which
        // fits the buffer.
        std::snprintf(buf, sizeof buf, "%X", static_cast<std::uint32_t>(code));
        return std::string("IOKit error 0x") + buf;
    }
    case Kind::unsupported: return "unsupported";
    case Kind::timeout: return "timeout (no valid reply)";
    case Kind::disconnected: return "disconnected";
    case Kind::stale: return "stale target (connection changed)";
    case Kind::builtInRefused: return "built-in display is read-only reference";
    case Kind::ambiguousTarget: return "ambiguous display identity, reselect";
    case Kind::identityMismatch: return "preset belongs to a different display";
    case Kind::refused: return "refused by transport";
    }
    // Reached only when kind holds a value outside the enumerators, since each of those returns
    // above.
    return "unsupported";
}

bool DDCFailure::operator==(const DDCFailure& o) const {
    if (kind != o.kind) return false;
    switch (kind) {
    case Kind::outOfRange: return requested == o.requested && maximum == o.maximum;
    case Kind::notWritable: return control == o.control;
    case Kind::io: return code == o.code;
    // The remaining kinds carry no payload, so matching kinds are enough.
    default: return true;
    }
}

} // namespace displaycore
