#pragma once
// Makes an external monitor look like the built-in screen: shows full-screen patches, finds both
// screens in the camera image, then measures the same grey on both, asks for a proposal, writes
// it over DDC/CI through the controller, and measures again, until the screens match, nothing
// more can change, or the round limit is reached.

#include "DisplayCore/DDCFailure.h"
#include "DisplayCore/DisplayController.h"
#include "DisplayCore/Match/FrameAnalyzer.h"
#include "DisplayCore/Match/MatchEngine.h"
#include "DisplayCore/PresetPlan.h"
#include "Runtime/Task.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace displaycore {

// Puts the patches on the screens: a grey level 0 (black) to 1 (white) on each, absent = black.
class PatchPresenter {
  public:
    virtual ~PatchPresenter() = default;
    virtual runtime::Task<void> show(std::optional<double> samsung, std::optional<double> mac) = 0;
    // Removes every patch; nothing to do when none is shown.
    virtual runtime::Task<void> finish() = 0;
};

struct CameraError {
    std::string message;
    bool operator==(const CameraError&) const = default;
};

// The camera: a frame captured no earlier than the start of the call.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    virtual runtime::Task<std::expected<Frame, CameraError>> frame() = 0;
};

struct MatchIteration {
    std::int64_t index = 0;
    double eLuminance = 0;
    double eRed = 0;
    double eBlue = 0;
    std::map<Control, std::int64_t> wrote; // read-back value of each control written this round
    std::string line;
    bool operator==(const MatchIteration&) const = default;
};

struct MatchReport {
    std::vector<MatchIteration> iterations;
    bool converged = false;
    std::optional<MatchProposal::Limit> limit;
    ApplyReport apply;
};

struct MatchError {
    enum class Kind { cannotLocate, writeNotAccepted, clipped };
    Kind kind = Kind::clipped;
    std::string reason; // cannotLocate
    Control control;    // writeNotAccepted

    static MatchError cannotLocate(std::string reason) { return {Kind::cannotLocate, std::move(reason), {}}; }
    static MatchError writeNotAccepted(Control c) { return {Kind::writeNotAccepted, {}, c}; }
    static MatchError clipped() { return {Kind::clipped, {}, {}}; }

    std::string text() const;
    bool operator==(const MatchError&) const = default;
};

namespace locateReason {
inline constexpr std::string_view samsungDark = "no lit screen seen while the Samsung was white";
inline constexpr std::string_view macDark = "no lit screen seen while the MacBook was white";
inline constexpr std::string_view sameArea = "both screens look like the same area; make sure both are in view";
} // namespace locateReason

// The first error a run met (cancellation is thrown as runtime::CancelledError instead).
struct MatchFailure {
    std::variant<MatchError, DDCFailure, CameraError> error;
    std::string text() const;
    bool operator==(const MatchFailure&) const = default;
};

class AutoMatcher {
  public:
    AutoMatcher(std::shared_ptr<DisplayController> controller, DisplayTarget target,
                std::shared_ptr<PatchPresenter> presenter, std::shared_ptr<FrameSource> camera,
                MatchConfig config = {});

    // `progress` is called from the running task with each line. Fails with the first error met;
    // a cancelled task ends with runtime::CancelledError (after the patches were removed).
    runtime::Task<std::expected<MatchReport, MatchFailure>> run(std::function<void(const std::string&)> progress);

    // "round 3: Samsung vs MacBook  brightness +5%  red -0%  blue +12%": signed whole percentages.
    static std::string roundLine(std::int64_t index, const MatchProposal& proposal);

  private:
    struct Located {
        Region samsung;
        Region mac;
    };
    struct Measured {
        RGB samsung;
        RGB mac;
    };
    runtime::Task<void> settle();
    runtime::Task<std::expected<Located, MatchFailure>> locate(const std::function<void(const std::string&)>& progress);
    runtime::Task<std::expected<Measured, MatchFailure>> measure(const Located& regions);
    runtime::Task<std::expected<MatchReport, MatchFailure>> rounds(std::function<void(const std::string&)> progress,
                                                                   std::map<Control, std::int64_t> baseline,
                                                                   std::map<Control, std::int64_t> maxima);

    std::shared_ptr<DisplayController> controller_;
    DisplayTarget target_;
    std::shared_ptr<PatchPresenter> presenter_;
    std::shared_ptr<FrameSource> camera_;
    MatchConfig config_;
};

} // namespace displaycore
