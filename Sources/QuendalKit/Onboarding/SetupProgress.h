#pragma once
// The first-run setup's steps and its whole stored state (onboarding.json, store name
// "onboarding"): the step shown, the gear scan and starter-plan choices, the permission
// bookkeeping of the assistant, the feature checks' findings and parked features, and the
// check after an update. Read tolerantly, field by field: a missing or unreadable field takes
// its default and spoils nothing else; only a file that is not a JSON object fails to read.

#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/GearScan.h"
#include "QuendalKit/Onboarding/PermissionFlow.h"
#include "QuendalKit/Permission.h"
#include "Support/Coding.h"
#include "Support/Date.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quendalkit {

struct UpdateAudit;

enum class SetupStep { gear = 1, recipe = 2, permissions = 3, taste = 4, orderUp = 5, complete = 6 };
inline constexpr std::array<SetupStep, 6> allSetupSteps{SetupStep::gear,  SetupStep::recipe,  SetupStep::permissions,
                                                        SetupStep::taste, SetupStep::orderUp, SetupStep::complete};
std::string_view title(SetupStep step);

enum class TasteResult { works, notWorking, parked, needsCheck };
std::string_view title(TasteResult result);

// The outcome of one feature check: what it concluded, the grants to blame, one sentence.
struct TasteFinding {
    TasteResult result = TasteResult::needsCheck;
    std::set<Permission> grants;
    std::string detail;
    friend bool operator==(const TasteFinding&, const TasteFinding&) = default;
};

struct SetupProgress {
    SetupProgress() = default;
    explicit SetupProgress(SetupStep step) : step(step) {}

    SetupStep step = SetupStep::complete;
    std::optional<GearScan> scan;
    std::set<std::string> accepted;
    std::optional<std::string> recipeName;
    std::set<Feature> selected;
    std::set<Permission> skipped;
    std::optional<Permission> askingAgain;
    std::optional<PermissionFlow> permissionFlow;
    std::set<Permission> grantedByTest;
    std::map<Permission, int> resetAttempts;
    std::map<Feature, TasteFinding> parked;
    std::map<Feature, TasteFinding> findings;
    std::optional<std::string> build;
    std::optional<support::Date> updateOKUntil;
    bool updateCheckIncomplete = false;
    std::set<Feature> renewal;
    bool renewalStarted = false;
    std::set<Permission> renewedGrants;
    // Documents handed to the app while the setup stood, in order: they open when it ends, also
    // in a later run when the app quit (or restarted itself) before that.
    std::vector<std::string> waitingFiles;

    friend bool operator==(const SetupProgress&, const SetupProgress&) = default;

    // The given features that may run now: none before orderUp, never a parked one.
    std::set<Feature> allowed(const std::set<Feature>& features) const;
    // Whether a granted permission still counts as missing: after an update a target feature
    // was found not working for it, and it was not granted again since.
    bool isStale(Permission permission, const std::set<Feature>& targets) const;
    // The permission the assistant asks for now, or none when the permission step is done.
    std::optional<Permission> currentGrant(const std::vector<Permission>& order,
                                           const std::map<Feature, std::set<Permission>>& requirements,
                                           const std::set<Feature>& targets,
                                           const std::function<bool(Permission)>& isGranted) const;
    // Uses up one reset of the own grant: at most two per permission, only for the first five.
    bool reserveReset(Permission permission);

    // Recording check outcomes (with the feature checks, TasteTest.cpp):
    // stores an optional check's finding and parks or unparks the feature; a required
    // permission that `states` calls definitely blocked parks it whatever the finding said.
    void recordDiagnostic(const TasteFinding& finding, Feature feature, const std::set<Permission>& requirements,
                          const std::map<Permission, PermissionStatus>& states);
    // The progress after a check after an update, as a new value.
    SetupProgress applyingAudit(const UpdateAudit& audit, const std::string& build, support::Date now) const;
    // Unparks the renewal's features whose grants are back and returns them.
    std::set<Feature> resumeRenewedFeatures(const std::map<Feature, std::set<Permission>>& requirements,
                                            const std::function<bool(Permission)>& isGranted);
};

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::TasteResult> {
    using R = quendalkit::TasteResult;
    static constexpr std::array<std::pair<R, std::string_view>, 4> values{{
        {R::works, "works"},
        {R::notWorking, "notWorking"},
        {R::parked, "parked"},
        {R::needsCheck, "needsCheck"},
    }};
};

// A finding reads tolerantly key by key; it must be an object.
template <> struct support::Codec<quendalkit::TasteFinding> {
    static JSONValue encode(const quendalkit::TasteFinding& f);
    static Decoded<quendalkit::TasteFinding> decode(const JSONValue& j);
};

template <> struct support::Codec<quendalkit::SetupProgress> {
    static JSONValue encode(const quendalkit::SetupProgress& p);
    static Decoded<quendalkit::SetupProgress> decode(const JSONValue& j);
};
