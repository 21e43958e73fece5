/*
 * Builds the features page from the feature store each time body() runs: a header with a count, a
 * card for each feature and, in the main window, a card of permissions. A card's switch writes
 * straight to the store, and the count, the cards and the permissions are all read back from it,
 * so the page keeps no state of its own. Outside the main window the page is shorter, without the
 * header's subtitle, the feature summaries and the permissions section.
 */
#include "Quendal/Shell/FeaturesPage.h"

#include <string>

#include "Quendal/Seams/ShellActions.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/ViewKit.h"

namespace shell {

using namespace viewkit;
using quendalkit::Feature;
using quendalkit::Permission;

FeaturesPage::FeaturesPage() : isMainWindow(this, seams::isMainWindowKey) {}

namespace {

std::string needsLine(const quendalkit::FeatureStore& store, Feature f) {
    const auto needs = store.requiredPermissions(f);
    if (needs.empty()) return "Needs no permission";
    std::string line = "Needs ";
    for (std::size_t i = 0; i < needs.size(); ++i) {
        // The joiner goes before each name but the first, and is " and " only before the last.
        // Three needs give i=1 ", " and i=2 " and ", as in "Needs A, B and C"; two give "Needs A
        // and B".
        if (i > 0) line += i + 1 == needs.size() ? " and " : ", ";
        line += quendalkit::title(needs[i]);
    }
    return line;
}

} // namespace

Element FeaturesPage::card(Feature f) const {
    auto& features = store.get();
    const std::string title(quendalkit::title(f));
    // These closures run after card() has returned, so `f` is copied, while `features` refers to
    // the store itself, which has to outlive the switch.
    Binding<bool> on([&features, f] { return features.isEnabled(f); },
                     [&features, f](bool v) { features.setEnabled(f, v); });
    Element tile = Image(std::string(quendalkit::symbol(f)))
                       .font(Font::system(17, FontWeight::medium))
                       .foregroundStyle(Brand::accentText)
                       .frame(32, 32)
                       .background(RoundedRectangle(8, true).fill(Brand::accentText.opacity(0.12)))
                       .accessibilityHidden(true);
    Element texts = VStack(leading, 3,
                           {
                               Text(title).font(Brand::headline),
                               If(*isMainWindow,
                                  [&] {
                                      return Text(std::string(quendalkit::summary(f)))
                                          .font(Brand::caption)
                                          .foregroundStyle(Color::secondary());
                                  }),
                               Text(needsLine(features, f)).font(Brand::caption2).foregroundStyle(Color::tertiary()),
                           });
    // The title goes to the Toggle as well, although labelsHidden() is set, so the switch still
    // carries a name of its own.
    return BrandCard({
        HStack(center, 12,
               {
                   tile,
                   texts,
                   Spacer(8),
                   Toggle(title, on).labelsHidden().toggleStyle(ToggleStyle::switchStyle),
               }),
    });
}

Element FeaturesPage::permissions() const {
    const auto needed = store->neededPermissions();
    std::vector<Element> rows;
    // Rows follow the setup order, not the order of the needed set. A permission missing from
    // permissionSetupOrder would get no row, even when a feature needs it.
    for (Permission p : quendalkit::permissionSetupOrder) {
        if (!needed.contains(p)) continue;
        std::string usedBy;
        for (Feature f : store->features(p))
            usedBy += (usedBy.empty() ? "" : ", ") + std::string(quendalkit::shortTitle(f));
        rows.push_back(VStack(
            leading, 2,
            {
                HStack(
                    firstTextBaseline, 6,
                    {Text(std::string(quendalkit::title(p))).font(Brand::subheadline).fontWeight(FontWeight::semibold),
                     Text(usedBy).font(Brand::caption2).foregroundStyle(Color::secondary())}),
                Text(std::string(quendalkit::why(p))).font(Brand::caption).foregroundStyle(Color::secondary()),
            }));
    }
    // With no rows, a line of text takes their place, so the card is not left empty.
    if (rows.empty())
        rows.push_back(Text("With every feature off, Quendal needs no permission.")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary()));
    return BrandCard(Children(std::move(rows)));
}

Element FeaturesPage::body() const {
    const auto on = store->enabledInOrder().size();
    // With two of five features on this reads "2 of 5 on". The chip turns good from the first
    // enabled feature; at zero it is neutral.
    const std::string count = std::to_string(on) + " of " + std::to_string(quendalkit::allFeatures.size()) + " on";
    std::vector<Element> cards;
    // The key comes from the feature's own id, so a card is identified by its feature and not by
    // its position.
    for (Feature f : quendalkit::allFeatures) cards.push_back(card(f).id(Key(std::string(quendalkit::id(f)))));
    return VStack(leading, 14,
                  {
                      PanelHeader("switch.2", "Features",
                                  *isMainWindow ? std::optional<std::string>("Switch on the parts of Norvane you use")
                                                : std::nullopt,
                                  StatusChip(count, on > 0 ? StatusChip::good : StatusChip::neutral)),
                      SectionLabel("Features"),
                      VStack(leading, 10, Children(std::move(cards))),
                      If(*isMainWindow,
                         [&] {
                             return VStack(leading, 10, {SectionLabel("Permissions they need"), permissions()});
                         }),
                  });
}

} // namespace shell
