/*
 * Stores an event's numeric fields in a vector sorted by field number, each entry with an integer
 * and a floating form. Reads and writes find a field by binary search. Setters overwrite a found
 * entry or insert a new one at its sorted place, so a field number appears once.
 */
#include "Platform/Events/SystemEvent.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace platform::events {

namespace {
std::int64_t truncated(double v) {
    // NaN and both infinities become 0 instead of clamping.
    if (!std::isfinite(v)) return 0;
    // This is 2^63, one past the largest integer; casting it would be undefined, so 1e19 clamps to
    // 9223372036854775807.
    if (v >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}
} // namespace

const SystemEvent::Value* SystemEvent::find(EventField field) const {
    auto it = std::lower_bound(fields_.begin(), fields_.end(), field,
                               [](const Value& v, EventField f) { return v.field < f; });
    return it != fields_.end() && it->field == field ? &*it : nullptr;
}

SystemEvent::Value* SystemEvent::find(EventField field) {
    return const_cast<Value*>(static_cast<const SystemEvent*>(this)->find(field));
}

std::int64_t SystemEvent::integerField(EventField field) const {
    const Value* v = find(field);
    return v ? v->integer : 0;
}

double SystemEvent::doubleField(EventField field) const {
    const Value* v = find(field);
    return v ? v->floating : 0;
}

void SystemEvent::setIntegerField(EventField field, std::int64_t value) {
    if (Value* v = find(field)) {
        v->integer = value;
        v->floating = static_cast<double>(value);
        return;
    }
    // Inserting before the first larger field keeps the order that find() needs.
    auto it = std::lower_bound(fields_.begin(), fields_.end(), field,
                               [](const Value& v, EventField f) { return v.field < f; });
    fields_.insert(it, Value{field, value, static_cast<double>(value)});
}

void SystemEvent::setDoubleField(EventField field, double value) {
    if (Value* v = find(field)) {
        // Truncates toward zero: -2.7 stores -2 beside -2.7.
        v->integer = truncated(value);
        v->floating = value;
        return;
    }
    auto it = std::lower_bound(fields_.begin(), fields_.end(), field,
                               [](const Value& v, EventField f) { return v.field < f; });
    fields_.insert(it, Value{field, truncated(value), value});
}

} // namespace platform::events
