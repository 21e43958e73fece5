/*
 * Builds the Permissions page from three inputs: the grant states read through the checker, the
 * feature store, and the setup controller's saved progress. `refresh` copies the checker's answers
 * into `statuses`; `row` combines them with findings and parked grants into plain display data;
 * `card` lays that data out, and its button goes through `act` back to the controller. A press
 * does not read the grants at once: `refreshSoon` changes the key of the task in `body`, which
 * sleeps and then calls `refresh`.
 */
#include "Quendal/Onboarding/PermissionsView.h"

#include "Quendal/Seams/WindowNav.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Permission.h"
#include "Runtime/Runtime.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>

namespace onboarding {

using namespace viewkit;
using quendalkit::Feature;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using quendalkit::TasteResult;

PermissionsView::PermissionsView(SetupController& s, std::shared_ptr<const quendalkit::PermissionChecking> checker,
                                 bool pasteListed)
    : setup(this, s), checker_(std::move(checker)), pasteListed_(pasteListed) {}

// Keeps the order of `permissionSetupOrder`; paste is the one entry that can drop out.
std::vector<Permission> PermissionsView::listedPermissions() const {
    std::vector<Permission> out;
    for (Permission p : quendalkit::permissionSetupOrder)
        if (p != Permission::paste || pasteListed_) out.push_back(p);
    return out;
}

PermissionsView::Row PermissionsView::row(Permission p) const {
    const auto& s = setup.get();
    const auto& progress = s.progress();
    Row r;
    // Camera users come straight from the feature store. For the rest, users are found through the
    // controller's requirements for the enabled features, walked in `allFeatures` order so that
    // the names in the detail text keep a fixed order.
    if (p == Permission::camera) {
        r.users = features->features(Permission::camera);
    } else {
        const auto needs = s.requirements(features->enabled());
        for (Feature f : quendalkit::allFeatures)
            if (auto it = needs.find(f); it != needs.end() && it->second.contains(p)) r.users.push_back(f);
    }
    std::vector<Feature> parkedUsers;
    // A feature parked for a different grant does not mark this row: its parked entry must name
    // `p`.
    for (Feature f : s.parkedFeatures())
        if (auto it = progress.parked.find(f); it != progress.parked.end() && it->second.grants.contains(p))
            parkedUsers.push_back(f);
    const quendalkit::TasteFinding* failing = nullptr;
    bool confirmed = false;
    // The first failure that names this permission is kept. A failure blamed on Accessibility,
    // say, leaves the same feature's Input Monitoring row unmarked. `confirmed` is looser: a
    // "works" from one user is enough, whatever grants it lists.
    for (Feature f : r.users) {
        auto it = progress.findings.find(f);
        if (it == progress.findings.end()) continue;
        if (!failing && it->second.result == TasteResult::notWorking && it->second.grants.contains(p))
            failing = &it->second;
        if (it->second.result == TasteResult::works) confirmed = true;
    }
    const PermissionStatus status = statusOf(p);
    const bool needed = !r.users.empty();
    const bool flowHere = progress.permissionFlow && progress.permissionFlow->permission == p;
    // A denied grant with no failure and nothing parked is a first set-up; a granted one can only
    // be repaired, so its button reads "Repair…".
    const bool repairNeeded = status == PermissionStatus::granted || failing || !parkedUsers.empty();

    switch (status) {
    // A granted permission that no feature uses turns orange, and an unused denied one stays
    // neutral, since neither blocks a feature. The last two cases keep the row's default secondary
    // tint.
    case PermissionStatus::granted:
        r.symbol = needed ? "checkmark.circle.fill" : "exclamationmark.circle";
        r.tint = needed ? Row::Tint::green : Row::Tint::orange;
        break;
    case PermissionStatus::denied:
        r.symbol = needed ? "xmark.circle.fill" : "circle";
        r.tint = needed ? Row::Tint::red : Row::Tint::secondary;
        break;
    case PermissionStatus::notDetermined: r.symbol = "questionmark.circle"; break;
    case PermissionStatus::unknown: r.symbol = "circle.dashed"; break;
    }

    if (needed) {
        r.detail = "Used by ";
        // Users A and B give "Used by A, B. " followed by the reason.
        for (std::size_t i = 0; i < r.users.size(); ++i)
            r.detail += (i ? ", " : "") + std::string(quendalkit::title(r.users[i]));
        r.detail += ". " + std::string(quendalkit::why(p));
    } else if (status == PermissionStatus::granted) {
        r.detail = "Granted, but no installed feature uses it. You can revoke it.";
    } else {
        r.detail = "Not needed by any installed feature.";
    }

    // The order is the priority: a failure hides "Parked", and both hide "Works". An old "works"
    // is not shown once the grant reads denied or not determined, but an unknown state does not
    // contradict it.
    if (failing) {
        r.chip = "On, not working";
        r.chipTone = StatusChip::bad;
    } else if (!parkedUsers.empty()) {
        r.chip = "Parked";
        r.chipTone = StatusChip::warn;
    } else if (confirmed && (status == PermissionStatus::granted || status == PermissionStatus::unknown)) {
        r.chip = "Works";
        r.chipTone = StatusChip::good;
    }

    // Camera rows and unneeded rows get no button. `repair` may stay true beside `resume`, which
    // is why `act` looks at `resume` first.
    if (p != Permission::camera && needed) {
        r.repair = repairNeeded;
        if (flowHere && progress.permissionFlow->stage() != quendalkit::PermissionFlow::Stage::ready) {
            r.button = "Resume…";
            r.resume = true;
        } else {
            r.button = repairNeeded ? "Repair…" : "Set up…";
        }
    }
    return r;
}

// Const, like the other actions, because the closures in `body` and `card` hold a const copy of
// the view. The map is filled first and set once, so observers see one change; without a checker
// every entry is unknown.
void PermissionsView::refresh() const {
    std::map<Permission, PermissionStatus> read;
    for (Permission p : quendalkit::allPermissions)
        read[p] = checker_ ? checker_->status(p) : PermissionStatus::unknown;
    statuses.set(std::move(read));
}

// Two counters are needed: the task sets `pendingRefreshes` back to zero, while `refreshesAsked`
// only grows, so a second press moves the task key from "refresh:1" to "refresh:2".
void PermissionsView::refreshSoon() const {
    pendingRefreshes.set(*pendingRefreshes + 1);
    refreshesAsked.set(*refreshesAsked + 1);
}

// Parked targets are prepared before the permission is presented on both paths. The repair path
// passes fixed flags and ignores the result; the other passes it on as `track`. A repair that the
// controller cannot reset takes the second path too.
void PermissionsView::act(Permission p, const Row& r) const {
    auto& s = setup.get();
    if (!r.resume && r.repair && s.canReset(p)) {
        (void)s.prepareParkedTargets(p);
        s.presentPermission(p, true, true, true);
    } else {
        const bool track = s.prepareParkedTargets(p);
        s.presentPermission(p, false, track, false);
    }
    refreshSoon();
}

namespace {
std::string statusWord(PermissionStatus s) {
    switch (s) {
    case PermissionStatus::granted: return "Allowed";
    case PermissionStatus::denied: return "Not allowed";
    case PermissionStatus::notDetermined: return "Not asked yet";
    case PermissionStatus::unknown: return "Not known";
    }
    return {};
}
} // namespace

// A permission with no entry, as before the first `refresh`, reads as unknown.
PermissionStatus PermissionsView::statusOf(Permission p) const {
    const auto found = statuses->find(p);
    return found == statuses->end() ? PermissionStatus::unknown : found->second;
}

Element PermissionsView::card(Permission p) const {
    const Row r = row(p);
    Fill tint = Color::secondary();
    switch (r.tint) {
    case Row::Tint::green: tint = Color::green(); break;
    case Row::Tint::orange: tint = Color::orange(); break;
    case Row::Tint::red: tint = Color::red(); break;
    case Row::Tint::secondary: break;
    }
    std::vector<Element> side;
    if (r.chip) side.push_back(StatusChip(*r.chip, static_cast<StatusChip::Tone>(r.chipTone)));
    // The closure takes the row by value, so a press acts on what the card showed when it was
    // built.
    if (r.button)
        side.push_back(Button(*r.button, [self = *this, p, r] { self.act(p, r); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                           .disabled(setup->working()));
    return BrandCard({HStack(
        top, 8,
        {
            Image(r.symbol).foregroundStyle(tint).frame(18, std::nullopt).accessibilityLabel(statusWord(statusOf(p))),
            VStack(leading, 2,
                   {
                       Text(std::string(quendalkit::title(p)))
                           .font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
                       Text(r.detail).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true),
                   }),
            Spacer(),
            VStack(trailing, 2, Children(std::move(side))),
        })});
}

Element PermissionsView::body() const {
    std::vector<Element> cards;
    for (Permission p : listedPermissions()) cards.push_back(card(p).id(Key(std::string(quendalkit::id(p)))));
    auto& s = setup.get();
    return VStack(
               leading, 10,
               {
                   PanelHeader("lock.shield", "Permissions", "What each feature needs, and why"),
                   Group(Children(std::move(cards))),
                   Button("Run optional checks", [&s] { s.showTaste(); })
                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                       .disabled(s.checking() || s.working()),
                   Text(
                       "Norvane asks only for what your installed features need. Each grant or repair starts with an explanation, then one step at a time.")
                       .font(Brand::caption2)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true),
               })
        .onAppear([self = *this] { self.refresh(); })
        .onChange(nav->activations(), [self = *this](const int&, const int&) { self.refresh(); })
        // Each row action's refresh, 1.5 s after its press; a page that goes away drops them.
        .task(
            [self = *this]() -> runtime::Task<void> {
                // The task also runs when the page first shows; with no press owed it ends here
                // without sleeping.
                if (*self.pendingRefreshes <= 0) co_return;
                co_await runtime::sleepFor(runtime::seconds(refreshDelaySeconds));
                if (co_await runtime::isCancelled()) co_return;
                // One read settles all presses owed so far, so the count goes to zero rather than
                // down by one.
                self.pendingRefreshes.set(0);
                self.refresh();
            },
            Key("refresh:" + std::to_string(*refreshesAsked)));
}

} // namespace onboarding
