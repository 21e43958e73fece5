#pragma once
// Feature checks: whether a feature can be tried at all, trying it through a replaceable probe
// under a hard deadline, and the check of every feature after an update under one overall
// deadline. Every outcome, a passing deadline included, becomes a TasteFinding. The checks run
// on the main queue; a deadline is measured on the boot clock, and the probe and the timer are
// tasks of their own: cancelling the caller does not shorten them, and a probe that answers
// after its deadline is dropped.

#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Permission.h"
#include "QuendalKit/PermissionChecking.h"
#include "Runtime/Clock.h"
#include "Runtime/Task.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quendalkit {

enum class TasteMode { setup, afterUpdate };

// Really exercises one feature and reports what it saw. Called on the main queue; may take
// arbitrarily long and ignore cancellation.
class TasteProbing {
  public:
    virtual ~TasteProbing() = default;
    virtual runtime::Task<TasteFinding> tryFeature(Feature feature, TasteMode mode) = 0;

    // What a run of the optional checks that the person starts does with a feature whose last
    // finding works (such a run otherwise leaves it as found): `skip` it; check it `again`,
    // for a check that is light and leaves nothing behind on the Mac, or a finding that checked
    // nothing; or take a `look` as the check after an update does (no side effects), which
    // replaces the finding only when it finds the feature not working (its gear gone, a grant off).
    enum class Recheck { skip, again, look };
    virtual Recheck recheck(Feature feature, const TasteFinding& last) const {
        (void)feature;
        (void)last;
        return Recheck::skip;
    }
};

// Resets this application's own grant for one permission; true on success.
class PermissionResetting {
  public:
    virtual ~PermissionResetting() = default;
    virtual runtime::Task<bool> reset(Permission permission) = 0;
};

struct UpdateAudit {
    std::map<Feature, TasteFinding> findings; // one for every feature that was to be checked
    std::map<Feature, TasteFinding> park;     // the findings that park their feature
    bool finished = false;                    // every feature was checked before the deadline
    // Finished, and every finding works (true for no findings).
    bool allWork() const;
    friend bool operator==(const UpdateAudit&, const UpdateAudit&) = default;
};

struct TasteTest {
    std::shared_ptr<const PermissionChecking> checker;
    std::shared_ptr<TasteProbing> probe;
    std::shared_ptr<PermissionResetting> resetter;

    static constexpr runtime::Duration checkDeadline = std::chrono::seconds(8);

    // ---- Rules every caller shares
    static std::set<Permission> requirements(Feature feature, bool audioCapture, bool mic, bool clipboardPrivacy);
    static std::set<Feature> affected(Permission permission, const std::map<Feature, std::set<Permission>>& needs);
    // A status that certainly keeps a feature from working.
    static bool definitelyBlocked(Permission permission, PermissionStatus status);
    // The titles of the permissions, in setup order, joined with ", ".
    static std::string names(const std::set<Permission>& permissions);
    // A not-working or parked finding that names grants.
    static bool parksAfterUpdate(const TasteFinding& finding);

    // ---- Checks
    // All seven grants, read in catalogue order.
    std::map<Permission, PermissionStatus> readGrants() const;
    // One feature's check: parked without probing when a needed grant was skipped or (in
    // setup) is missing, not working when (after an update) one is definitely blocked, else
    // the probe under checkDeadline.
    runtime::Task<TasteFinding> tryFeature(Feature feature, std::set<Permission> grants, std::set<Permission> skipped,
                                           TasteMode mode) const;
    // The probe raced against `deadline`; the first of answer or deadline wins.
    runtime::Task<TasteFinding> check(Feature feature, TasteMode mode, runtime::Duration deadline) const;
    // Every feature in order under one overall deadline (the caller passes 6 s).
    runtime::Task<UpdateAudit> auditAfterUpdate(std::vector<Feature> features,
                                                std::map<Feature, std::set<Permission>> needs,
                                                runtime::Duration deadline) const;
    runtime::Task<bool> reset(Permission permission) const;

  private:
    static runtime::Task<TasteFinding> tryFeatureOf(TasteTest self, Feature feature, std::set<Permission> grants,
                                                    std::set<Permission> skipped, TasteMode mode);
    static runtime::Task<TasteFinding> checkOf(TasteTest self, Feature feature, TasteMode mode,
                                               runtime::Duration deadline);
    static runtime::Task<UpdateAudit> auditOf(TasteTest self, std::vector<Feature> features,
                                              std::map<Feature, std::set<Permission>> needs,
                                              runtime::Duration deadline);
    static runtime::Task<bool> resetOf(TasteTest self, Permission permission);
};

// When the renewal action may start: on a key window, once the section has been shown for
// `settle` (or was never shown).
struct RenewalStart {
    RenewalStart() = delete;
    static constexpr double settle = 1.0;
    static bool allowed(std::optional<support::Date> shownAt, support::Date now, bool windowIsKey);
};

// Reports once that a grant that was missing has arrived; never for a grant held from the start.
struct LateGrantWatch {
    bool wasMissing = false;
    bool grantArrived(PermissionStatus status);
};

} // namespace quendalkit
