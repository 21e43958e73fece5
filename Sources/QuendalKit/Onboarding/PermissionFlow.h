#pragma once
// The permission assistant's progress for the one permission it is working on, kept inside the
// setup progress (onboarding.json) so the assistant resumes after a quit and reopen. The stage
// moves forward only, through the operations below; an operation at the wrong stage changes
// nothing.

#include "QuendalKit/Permission.h"
#include "Support/Coding.h"

#include <optional>
#include <string>

namespace quendalkit {

class PermissionFlow {
  public:
    enum class Stage { prepare, working, waiting, checkAudio, ready };

    PermissionFlow() = default; // for decoding: accessibility at prepare
    PermissionFlow(Permission permission, bool repair, bool tracksSetup)
        : permission(permission), repair(repair), tracksSetup(tracksSetup) {}

    Permission permission = Permission::accessibility;
    bool repair = false;                   // the own old grant is cleared first, then given again
    bool tracksSetup = false;              // serves the setup flow's permission step
    bool suspended = false;                // put aside: kept, but not shown at launch and not polled
    std::optional<std::string> returnPage; // the page showing when the flow began

    Stage stage() const { return stage_; }
    // prepare → working; true only when it moved, so the work starts once.
    bool begin();
    void wait();            // working → waiting
    void needsAudioCheck(); // waiting → checkAudio
    void finish();          // waiting or checkAudio → ready
    void reopened();        // at launch: working → waiting

    friend bool operator==(const PermissionFlow&, const PermissionFlow&) = default;

  private:
    friend struct support::Record<PermissionFlow>;
    Stage stage_ = Stage::prepare;
};

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::PermissionFlow::Stage> {
    using S = quendalkit::PermissionFlow::Stage;
    static constexpr std::array<std::pair<S, std::string_view>, 5> values{{
        {S::prepare, "prepare"},
        {S::working, "working"},
        {S::waiting, "waiting"},
        {S::checkAudio, "checkAudio"},
        {S::ready, "ready"},
    }};
};

// Every key but "returnPage" is required; an unknown permission or stage fails the whole flow.
template <> struct support::Record<quendalkit::PermissionFlow> {
    using F = quendalkit::PermissionFlow;
    static constexpr auto fields =
        std::make_tuple(support::required("permission", &F::permission), support::required("repair", &F::repair),
                        support::required("tracksSetup", &F::tracksSetup), support::required("stage", &F::stage_),
                        support::required("suspended", &F::suspended), support::optional("returnPage", &F::returnPage));
};
