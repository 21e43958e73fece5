/*
 * Compares the gear a card lists with the connected devices and derives the card's wording and
 * rank from the counts. summaryWithRoles does the comparison for both the single-card call and the
 * list calls. inShelfOrder pairs every card with its summary and leaves the order alone;
 * forYourGear starts from that result, sorts it and splits it in two.
 */
#include "QuendalKit/Vennick/ShelfFit.h"

#include <algorithm>

namespace quendalkit::ShelfRanking {

namespace {
// The connected gear's role words, folded once per ranking rather than once per listed item.
std::vector<std::string> shelfGearRoles(const std::vector<DeviceSignature>& gear) {
    std::vector<std::string> roles;
    roles.reserve(gear.size());
    for (const auto& d : gear) roles.push_back(normalizedRole(d.role.rawValue));
    return roles;
}

// A matching model is tried before a matching role, and each listed item gets one verdict, so
// matched + sameKind never exceeds total. Connected devices are not used up: one device can
// satisfy several listed items.
Summary summaryWithRoles(const ShelfCard& card, const std::vector<DeviceSignature>& gear,
                         const std::vector<std::string>& gearRoles) {
    Summary s;
    for (const auto& item : card.displayGear()) {
        GearFit fit = GearFit::missing;
        if (std::any_of(gear.begin(), gear.end(),
                        [&](const DeviceSignature& d) { return same(d.model, item.model); })) {
            fit = GearFit::have;
        } else if (std::ranges::find(gearRoles, normalizedRole(item.role)) != gearRoles.end()) {
            fit = GearFit::sameKind;
        }
        s.perItem.push_back(fit);
        if (fit == GearFit::have) ++s.matched;
        if (fit == GearFit::sameKind) ++s.sameKind;
    }
    s.total = s.perItem.size();
    return s;
}
} // namespace

Summary summary(const ShelfCard& card, const std::vector<DeviceSignature>& gear) {
    return summaryWithRoles(card, gear, shelfGearRoles(gear));
}

std::string Summary::label() const {
    // Has to come first: with no gear listed, 0 == 0 would pass the next test and read "Fits all
    // 0".
    if (total == 0) return "Not tied to gear";
    if (matched == total) return total == 1 ? "Fits your gear" : "Fits all " + std::to_string(total);
    // Items that match only by role are left out of the number. One exact match and two of the
    // same kind among three reads "Fits 1 of 3".
    if (matched > 0) return "Fits " + std::to_string(matched) + " of " + std::to_string(total);
    if (sameKind == 0) return "Not for your gear";
    return "Same kind of gear";
}

// A single exact match is enough for good, even 1 of 5, and so is a card that lists no gear.
Summary::Tone Summary::tone() const {
    if (matched > 0 || total == 0) return Tone::good;
    if (sameKind > 0) return Tone::maybe;
    return Tone::none;
}

std::vector<SharedGear> Ranked::listGear() const {
    if (card.parts.size() == 1) return {};
    return card.displayGear();
}

std::optional<std::string> Ranked::listFit() const {
    // A one-part card gets no fit line, just as listGear gives it no gear.
    if (card.parts.size() == 1 || summary.total == 0) return std::nullopt;
    if (summary.matched == summary.total) return "All listed gear connected";
    if (summary.matched == 0 && summary.sameKind == 0) return "None of the listed gear connected";
    if (summary.matched == 0) return "Same kind of gear connected";
    return std::to_string(summary.matched) + " of " + std::to_string(summary.total) + " listed devices connected";
}

std::vector<Ranked> inShelfOrder(std::vector<ShelfCard> cards, const std::vector<DeviceSignature>& gear) {
    std::vector<Ranked> out;
    out.reserve(cards.size());
    const auto roles = shelfGearRoles(gear);
    for (auto& c : cards) {
        // The summary must be computed before the card is moved from on the next line.
        auto fit = summaryWithRoles(c, gear, roles);
        out.push_back(Ranked{std::move(c), std::move(fit)});
    }
    return out;
}

// Sorts positions instead of the cards themselves, then moves each card once into its group.
// Counts are compared, not shares: 2 matched of 5 comes before 1 of 1. A card that lists no gear
// does not count as fitting nothing, so it lands in fitting, after those with a match of either
// kind. Cards in others all tie at zero and so keep the shelf's order.
ForYourGear forYourGear(std::vector<ShelfCard> cards, const std::vector<DeviceSignature>& gear) {
    auto ranked = inShelfOrder(std::move(cards), gear);
    std::vector<std::size_t> order(ranked.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The position breaks ties, so equal cards keep the shelf's order.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = ranked[a].summary;
        const auto& y = ranked[b].summary;
        if (x.matched != y.matched) return x.matched > y.matched;
        if (x.sameKind != y.sameKind) return x.sameKind > y.sameKind;
        return a < b;
    });
    ForYourGear out;
    for (auto i : order) (ranked[i].summary.fitsNothing() ? out.others : out.fitting).push_back(std::move(ranked[i]));
    return out;
}

} // namespace quendalkit::ShelfRanking
