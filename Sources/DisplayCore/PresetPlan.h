#pragma once
// The plan of applying a display preset, the per-control results of applying or restoring it,
// and the report that links an apply with its undo.

#include "DisplayCore/Control.h"
#include "DisplayCore/DDCFailure.h"
#include "DisplayCore/DisplayIdentity.h"
#include "DisplayCore/WriteOutcome.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace displaycore {

// The only reasons a plan skips a control.
namespace skipReason {
inline constexpr std::string_view neverWritten = "never written by this app";
inline constexpr std::string_view notEnabled = "write not enabled until proven on this hardware";
inline constexpr std::string_view notInPresets = "not part of presets";
inline constexpr std::string_view customTone = "Custom tone is restored through the RGB gains";
inline constexpr std::string_view setByColorPreset = "set by the color preset";
inline constexpr std::string_view exceedsRange = "saved value exceeds saved range";
} // namespace skipReason

struct PresetPlanItem {
    struct Status {
        std::optional<std::string> skipped; // absent: will apply
        static Status willApply() { return {}; }
        static Status skip(std::string_view reason) { return {std::string(reason)}; }
        bool isWillApply() const { return !skipped; }
        bool operator==(const Status&) const = default;
    };
    Control control;
    std::int64_t saved = 0;
    Status status;
    bool operator==(const PresetPlanItem&) const = default;
};

struct FieldResult {
    struct Status {
        enum class Kind { applied, failed, skipped, notRun };
        Kind kind = Kind::notRun;
        std::optional<WriteOutcome> outcome; // applied
        std::optional<DDCFailure> failure;   // failed
        std::string reason;                  // skipped

        static Status applied(WriteOutcome o) { return {Kind::applied, std::move(o), std::nullopt, {}}; }
        static Status failed(DDCFailure f) { return {Kind::failed, std::nullopt, f, {}}; }
        static Status skipped(std::string r) { return {Kind::skipped, std::nullopt, std::nullopt, std::move(r)}; }
        static Status notRun() { return {}; }
        bool operator==(const Status&) const = default;
    };
    Control control;
    Status status;

    bool isVerifiedSuccess() const { return status.kind == Status::Kind::applied && status.outcome->verified(); }
    bool isAccepted() const { return status.kind == Status::Kind::applied && status.outcome->accepted(); }
    bool operator==(const FieldResult&) const = default;
};

struct ApplyReport {
    DisplayTarget target;
    std::map<Control, std::int64_t> baseline;
    std::vector<FieldResult> fields;
    bool operator==(const ApplyReport&) const = default;
};

// What a snapshot of a monitor read: values and maxima of the controls that answered, and the
// failure of each that did not.
struct PresetReading {
    std::map<Control, std::int64_t> values;
    std::map<Control, std::int64_t> maximums;
    std::map<Control, DDCFailure> failures;
    bool operator==(const PresetReading&) const = default;
};

} // namespace displaycore
