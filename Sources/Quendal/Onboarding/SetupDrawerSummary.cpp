/*
 * Builds the card in two steps: the summary reads the controller and produces strings, a list of
 * grants and two callbacks, and the card lays these out without touching the controller. The
 * wording and the main button's action come from two separate branch chains that test the same
 * conditions in the same order. A change to one chain has to be matched in the other, or the label
 * will promise something the button does not do. The callbacks hold a plain pointer to the
 * controller, which must outlive them.
 */
#include "Quendal/Onboarding/SetupDrawerSummary.h"

#include "Quendal/Seams/AppPage.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/ViewKit.h"

namespace onboarding {

using namespace viewkit;
using quendalkit::Permission;
using quendalkit::SetupStep;

namespace {
constexpr const char* checksDetail = "You can stop these checks and return to Norvane at any time.";
constexpr const char* readyDetail = "Continue to use your features. Diagnostic checks are optional.";
constexpr const char* keptDetail = "Your recipes and settings are kept.";
} // namespace

Element SetupDrawerCard::body() const {
    std::vector<Element> parts;
    parts.push_back(PanelHeader("lock.shield", title_, detail_));
    if (!permissions_.empty()) {
        std::vector<Element> rows;
        // Rows are keyed by the grant's name, so two grants with the same title would share a key.
        for (const auto& g : permissions_)
            rows.push_back(HStack(center, 8,
                                  {
                                      Text(g.name).font(Brand::headline),
                                      Spacer(),
                                      g.granted ? StatusChip("On", StatusChip::good)
                                                : StatusChip("Needs access", StatusChip::warn),
                                  })
                               .id(Key("grant:" + g.name)));
        parts.push_back(BrandCard(Children(std::move(rows))));
    }
    std::vector<Element> buttons;
    buttons.push_back(Button(primaryTitle_, [f = primary_] {
                          if (f) f();
                      }).buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)));
    // An empty callback means that no Later button is drawn, so the press can call it unchecked.
    // The main button is drawn in either case and has to test its callback first.
    if (later_)
        buttons.push_back(
            Button("Later", [f = later_] { f(); }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)));
    parts.push_back(HStack(center, 8, Children(std::move(buttons))));
    return VStack(leading, 20, Children(std::move(parts)))
        .padding(28)
        .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::topLeading()})
        .tint(Brand::violetBright);
}

SetupDrawerSummary::Wording SetupDrawerSummary::wording() const {
    const auto& s = setup.get();
    Wording w;
    w.later = s.step() == SetupStep::complete;
    if (s.tasteStarted()) {
        w.title = s.checking() ? "Optional checks are running" : "Optional checks finished";
        w.detail = checksDetail;
        w.primaryTitle = s.checking() ? "Stop checks and continue" : "Continue";
    } else if (const auto g = s.currentGrant()) {
        w.title = "Finish permissions";
        w.detail = "We’ll guide you through one permission at a time. Your settings are kept.";
        w.primaryTitle = "Set up " + std::string(quendalkit::title(*g)) + "…";
    } else if (s.step() == SetupStep::complete || s.step() == SetupStep::permissions) {
        // Comes after the test for a current grant, so the permissions step gets this wording only
        // when no grant is left to handle.
        w.title = "Permissions are ready";
        w.detail = readyDetail;
        w.primaryTitle = "Continue";
    } else if (s.step() == SetupStep::orderUp) {
        w.title = "Your setup is ready";
        w.detail = keptDetail;
        w.primaryTitle = "Open Recipes";
    } else {
        w.title = "Finish setup";
        w.detail = keptDetail;
        w.primaryTitle = "Open setup window";
    }
    return w;
}

std::function<void()> SetupDrawerSummary::primaryAction() const {
    auto* c = &setup.get();
    if (c->tasteStarted()) return [c] { c->finishTaste(); };
    if (const auto g = c->currentGrant()) {
        const Permission p = *g;
        return [c, p] {
            // A reset is asked about only for a grant that went stale.
            const bool repair = c->progress().isStale(p, c->activeTargets()) && c->canReset(p);
            // The grant is fixed when the card is built, but repair is worked out at the press.
            // The last argument, false, lets an unfinished flow be resumed instead of replaced.
            c->presentPermission(p, repair, true, false);
        };
    }
    switch (c->step()) {
    case SetupStep::complete:
    case SetupStep::permissions: return [c] { c->finishPermissionStep(); };
    case SetupStep::orderUp: return [c] { c->finishSetup(seams::AppPage::recipes()); };
    default:
        return [c] {
            // Reads the grants again first, so that the window opens on current states.
            c->refreshGrants();
            c->onboarding().showWindow(std::nullopt, true);
        };
    }
}

Element SetupDrawerSummary::body() const {
    auto* c = &setup.get();
    const Wording w = wording();
    std::vector<SetupDrawerCard::Grant> grants;
    for (Permission p : c->grants()) grants.push_back({std::string(quendalkit::title(p)), c->isGranted(p)});
    std::function<void()> later;
    if (w.later) later = [c] { c->leaveRenewal(); };
    return make<SetupDrawerCard>(w.title, w.detail, w.primaryTitle, std::move(grants), primaryAction(),
                                 std::move(later));
}

} // namespace onboarding
