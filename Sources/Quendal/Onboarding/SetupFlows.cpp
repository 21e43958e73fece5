/*
 * Moves the stored progress from step to step and decides at launch whether to resume a permission
 * flow, audit a changed build or go on with the setup. The progress belongs to the controller and
 * is written here through change(); grants, renewal and checks are reached through the owner. The
 * gear scan leaves a scan and the accepted line ids, and applying the recipe turns these into the
 * selected features, from which the needed permissions follow. The recipe therefore cannot be
 * applied before a scan is stored.
 */
#include "Quendal/Onboarding/SetupController.h"

#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "Runtime/Runtime.h"

#include <algorithm>

namespace onboarding {

using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::SetupProgress;
using quendalkit::SetupStep;

// ---- derived

bool SetupFlows::showsSetup() const { return owner_.step() != SetupStep::complete || owner_.renewal_.renewalVisible(); }

// A suspended permission flow does not stand in the way, but one that is not suspended does,
// whatever its stage.
bool SetupFlows::canAutoSwitch() const {
    return owner_.step() == SetupStep::complete && !owner_.renewal_.auditing() && owner_.progress_.renewal.empty() &&
           (!owner_.progress_.permissionFlow || owner_.progress_.permissionFlow->suspended) &&
           !owner_.checks_.checking();
}

// Makes the plan again from the stored scan and keeps the accepted lines. The EQ and microphone
// flags come from those lines, not from the audio settings: an accepted outputEQ line asks for the
// EQ's permissions even while the EQ is still off.
std::map<Feature, std::set<Permission>> SetupFlows::proposed() const {
    if (!owner_.progress_.scan) return {};
    const auto plan = quendalkit::StarterRecipes::plan(*owner_.progress_.scan, true);
    std::set<Feature> features;
    bool eq = false, mic = false;
    for (const auto& line : plan.lines) {
        if (!owner_.progress_.accepted.contains(line.id)) continue;
        features.insert(line.feature);
        if (line.action.kind == quendalkit::StarterAction::Kind::outputEQ) eq = true;
        if (line.feature == Feature::microphone) mic = true;
    }
    return owner_.grants_.requirements(features, eq, mic);
}

// After completion only the features in renewal count. With none of them the set is empty, and so
// is the list that grants() builds from it.
std::set<Feature> SetupFlows::activeTargets() const {
    return owner_.step() == SetupStep::complete ? owner_.progress_.renewal : owner_.progress_.selected;
}

// ---- launch and grants

void SetupFlows::beginLaunch() {
    if (beganLaunch_) return;
    beganLaunch_ = true;
    // Has to come before reconcileSetupGrants, which compares the needs with the states read here.
    owner_.grants_.refreshGrants();
    if (owner_.progress_.permissionFlow) {
        if (const auto& name = owner_.progress_.permissionFlow->returnPage)
            if (auto page = seams::AppPage::named(*name); page && owner_.services_.shell.setPage)
                owner_.services_.shell.setPage(*page);
        owner_.change([](SetupProgress& p) { p.permissionFlow->reopened(); });
        // A flow that is not suspended takes over the launch, and neither the build nor the
        // renewal is looked at. A suspended one falls through to the checks below.
        if (!owner_.progress_.permissionFlow->suspended) {
            owner_.renewal_.endAudit();
            if (owner_.services_.guide.show) owner_.services_.guide.show();
            return;
        }
    }
    const auto& env = owner_.services_.environment;
    if (owner_.step() == SetupStep::complete) {
        if (env.noStart || env.debugWindow) {
            owner_.renewal_.endAudit();
            return;
        }
        const std::string build = owner_.services_.build ? owner_.services_.build() : std::string("0");
        // Build "0" stands for unknown and starts no audit. Otherwise a missing or different
        // stored build does: stored 41 and current 42 starts one, 42 and 42 does not.
        if ((!owner_.progress_.build || *owner_.progress_.build != build) && build != "0") {
            owner_.renewal_.startAudit();
            return;
        }
        owner_.renewal_.endAudit();
        if (owner_.progress_.renewal.empty()) return;
        // A system audio grant known from a test is not carried into this launch while features
        // await renewal. Without the entry, an unknown status reads as not granted again.
        if (owner_.progress_.grantedByTest.contains(Permission::systemAudio)) {
            owner_.change([](SetupProgress& p) { p.grantedByTest.erase(Permission::systemAudio); });
            owner_.change([](SetupProgress& p) { p.renewedGrants.erase(Permission::systemAudio); });
            owner_.change([](SetupProgress& p) { p.findings.erase(Feature::audio); });
        }
        owner_.renewal_.setRenewalVisible(owner_.progress_.renewalStarted);
        return;
    }
    owner_.change([](SetupProgress& p) { p.grantedByTest.clear(); });
    reconcileSetupGrants();
    owner_.renewal_.endAudit();
}

// Sends a setup that is past the permissions back to them when a selected feature that is not
// parked lacks a grant. Only the findings of such features are erased; the others keep theirs.
void SetupFlows::reconcileSetupGrants() {
    if (owner_.step() != SetupStep::taste && owner_.step() != SetupStep::orderUp) return;
    const auto needs = owner_.grants_.requirements(owner_.progress_.selected);
    std::vector<Feature> missing;
    for (Feature f : quendalkit::allFeatures) {
        if (!owner_.progress_.selected.contains(f) || owner_.progress_.parked.contains(f)) continue;
        auto it = needs.find(f);
        if (it == needs.end()) continue;
        if (std::ranges::any_of(it->second, [this](Permission p) { return !owner_.grants_.isGranted(p); }))
            missing.push_back(f);
    }
    if (missing.empty()) return;
    for (Feature f : missing) owner_.change([f](SetupProgress& p) { p.findings.erase(f); });
    owner_.change([](SetupProgress& p) { p.step = SetupStep::permissions; });
}

// ---- the permission assistant

void SetupFlows::finishPermissionStep() {
    owner_.grants_.refreshGrants();
    if (owner_.grants_.currentGrant()) return;
    // The step must stay complete here, so a renewal ends through finishTaste instead of moving on
    // to orderUp.
    if (owner_.step() == SetupStep::complete) {
        owner_.checks_.finishTaste();
        return;
    }
    owner_.change([](SetupProgress& p) { p.step = SetupStep::orderUp; });
}

// ---- gear and starter recipe

void SetupFlows::scanGear() {
    if (owner_.step() != SetupStep::gear || owner_.working_) return;
    owner_.working_ = true;
    scanWork_ = runtime::spawn(runtime::mainQueue(), scanTask(owner_.weak_from_this()));
}

// Holds the controller only weakly, so the device reads do not keep it alive. The reader is copied
// out before the wait, and the controller is locked again afterwards because it may be gone by
// then.
runtime::Task<void> SetupFlows::scanTask(std::weak_ptr<SetupController> weak) {
    std::function<runtime::Task<void>()> readGear;
    if (auto self = weak.lock()) readGear = self->services_.readGear;
    if (readGear) co_await readGear();
    auto self = weak.lock();
    if (!self) co_return;
    if (self->services_.scan) {
        auto scan = self->services_.scan();
        self->change([&](SetupProgress& p) { p.scan = std::move(scan); });
    }
    // The lines that the plan has switched on replace any earlier choice; without a scan the set
    // ends up empty.
    std::set<std::string> accepted;
    if (self->progress_.scan)
        for (const auto& line : quendalkit::StarterRecipes::plan(*self->progress_.scan, true).lines)
            if (line.on) accepted.insert(line.id);
    self->change([&](SetupProgress& p) { p.accepted = std::move(accepted); });
    self->working_ = false;
}

void SetupFlows::showRecipe() {
    owner_.change([](SetupProgress& p) { p.step = SetupStep::recipe; });
}

void SetupFlows::choose(const std::string& id, bool on) {
    owner_.change([&](SetupProgress& p) {
        if (on) p.accepted.insert(id);
        else p.accepted.erase(id);
    });
}

void SetupFlows::applyRecipe() {
    if (owner_.step() != SetupStep::recipe || !owner_.progress_.scan) return;
    const auto plan = quendalkit::StarterRecipes::plan(*owner_.progress_.scan, true);
    std::set<Feature> selected;
    for (const auto& [feature, needs] : proposed()) selected.insert(feature);
    owner_.change([&](SetupProgress& p) { p.selected = selected; });
    const auto names = owner_.services_.recipeNames ? owner_.services_.recipeNames() : std::vector<std::string>{};
    // The name is stored before the recipe is applied and is kept once set. A repeated run then
    // looks for the same name, where a new unique name would never be found in the list.
    if (!owner_.progress_.recipeName) {
        auto name = quendalkit::RecipeWording::uniqueName(plan.name, names);
        owner_.change([&](SetupProgress& p) { p.recipeName = std::move(name); });
    }
    // After a relaunch in the recipe step the recipe may be there already: it is not applied twice.
    if (std::ranges::find(names, *owner_.progress_.recipeName) == names.end() && owner_.services_.applyPlan)
        owner_.services_.applyPlan(plan, owner_.progress_.accepted, *owner_.progress_.recipeName);
    owner_.change([](SetupProgress& p) { p.step = SetupStep::permissions; });
    owner_.grants_.refreshGrants();
}

void SetupFlows::finishSetup(seams::AppPage page) {
    owner_.change([](SetupProgress& p) { p.step = SetupStep::complete; });
    const std::string build = owner_.services_.build ? owner_.services_.build() : std::string("0");
    // The stored build keeps the next launch of the same build from starting an audit.
    owner_.change([&](SetupProgress& p) { p.build = build; });
    owner_.change([](SetupProgress& p) { p.grantedByTest.clear(); });
    if (owner_.services_.shell.setPage) owner_.services_.shell.setPage(page);
}

} // namespace onboarding
