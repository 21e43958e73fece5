#pragma once
// The result of one verified write.

#include "DisplayCore/Control.h"

#include <optional>

namespace displaycore {

struct WriteOutcome {
    Control control;
    std::int64_t requested = 0;           // the value asked for
    std::int64_t applied = 0;             // the value sent
    std::optional<std::int64_t> before;   // read just before
    std::optional<std::int64_t> readback; // read after
    std::int64_t maximum = 0;             // what the write was clamped to

    // The readback equals the value sent.
    bool verified() const { return readback && *readback == applied; }
    // The display took the write but settled on another value.
    bool adjusted() const { return readback && *readback != applied && (!before || *readback != *before); }
    bool accepted() const { return verified() || adjusted(); }

    bool operator==(const WriteOutcome&) const = default;
};

} // namespace displaycore
