#pragma once
// The failure of every display operation; its description is the text users and the
// diagnostics log see.

#include "DisplayCore/Control.h"

#include <cstdint>
#include <expected>
#include <string>

namespace displaycore {

struct DDCFailure {
    enum class Kind {
        outOfRange,  // requested, maximum
        notWritable, // control
        io,          // platform result code
        unsupported,
        timeout,
        disconnected,
        stale,
        builtInRefused,
        ambiguousTarget,
        identityMismatch,
        refused,
    };

    Kind kind = Kind::unsupported;
    std::int64_t requested = 0;
    std::int64_t maximum = 0;
    Control control;
    std::int32_t code = 0;

    static DDCFailure outOfRange(std::int64_t requested, std::int64_t maximum) {
        return {Kind::outOfRange, requested, maximum, {}, 0};
    }
    static DDCFailure notWritable(Control c) { return {Kind::notWritable, 0, 0, c, 0}; }
    static DDCFailure io(std::int32_t code) { return {Kind::io, 0, 0, {}, code}; }
    static DDCFailure of(Kind k) { return {k, 0, 0, {}, 0}; }
    static DDCFailure unsupported() { return of(Kind::unsupported); }
    static DDCFailure timeout() { return of(Kind::timeout); }
    static DDCFailure disconnected() { return of(Kind::disconnected); }
    static DDCFailure stale() { return of(Kind::stale); }
    static DDCFailure builtInRefused() { return of(Kind::builtInRefused); }
    static DDCFailure ambiguousTarget() { return of(Kind::ambiguousTarget); }
    static DDCFailure identityMismatch() { return of(Kind::identityMismatch); }
    static DDCFailure refused() { return of(Kind::refused); }

    std::string description() const;

    // Case and payload; payload fields of other cases play no part.
    bool operator==(const DDCFailure& other) const;
};

template <class T> using DDCResult = std::expected<T, DDCFailure>;

} // namespace displaycore
