// Shelf gear ranking: each listed item against the connected gear, the card's label and gear
// line, and the order of the "For your gear" tab.

#include "QuendalKit/Vennick/ShelfFit.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using namespace quendalkit::ShelfRanking;

namespace {

// Builds a card from the fields that ranking reads: parts decide which gear roles count for the
// card, and gear is the list matched against the connected devices.
ShelfCard rankedCard(std::string id, std::vector<std::string> parts, std::vector<SharedGear> gear) {
    ShelfCard card;
    card.id = std::move(id);
    // Reads card.id and not id, because id has already been moved from at this point.
    card.title = "Card " + card.id;
    card.parts = std::move(parts);
    card.gear = std::move(gear);
    return card;
}

// One model string fills three arguments of make, so a row in the tables below differs from
// another only by kind, role and model.
DeviceSignature shelfConnected(DeviceSignature::Kind kind, std::string role, std::string model) {
    return DeviceSignature::make(kind, model, model, DeviceRole{std::move(role)}, model);
}

// The desk most cases run against. The microphone's model is in lower case with a leading space
// and a trailing tab, so a card listing "PodMic USB" matches only if case and outer whitespace are
// ignored on the connected side too.
const std::vector<DeviceSignature> kShelfDesk{
    shelfConnected(DeviceSignature::Kind::audioOutput, "headphones", "Corvel HS-40"),
    shelfConnected(DeviceSignature::Kind::audioInput, "microphone", " podmic usb\t"),
    shelfConnected(DeviceSignature::Kind::display, "display", "Strandvik 27Q"),
};

// Reduces a ranking to its ids, so that a failed order check prints a short list of names.
std::vector<std::string> shelfIDs(const std::vector<Ranked>& ranked) {
    std::vector<std::string> out;
    for (const auto& r : ranked) out.push_back(r.id());
    return out;
}

} // namespace

// Each row goes through summary() first, then through Ranked, which adds the card's own shape to
// the result. A one-part card has no gear line however well it fits, so the label and the line are
// expected separately.
TEST(ShelfFit, LabelsAndListFitTable) {
    struct Case {
        std::string name;
        std::vector<std::string> parts;
        std::vector<SharedGear> gear;
        std::vector<DeviceSignature> devices;
        // One entry for each listed item, in the card's order. It stays empty when the card's
        // parts use none of its gear, and that differs from a list of missing items: the first
        // reads "Not tied to gear", the second "Not for your gear".
        std::vector<GearFit> perItem;
        std::string label;
        Summary::Tone tone;
        // None means that no line is shown, either because the card is not tied to gear or because
        // it has a single part.
        std::optional<std::string> listFit;
    };
    using G = GearFit;
    using T = Summary::Tone;
    // Only a matched model raises the count. With have, have, sameKind the label is "Fits 2 of 3",
    // and a single have among three is enough for the good tone. Same kind matters only when no
    // item is had, and then gives the maybe tone.
    const std::vector<Case> cases{
        {"parts that use none of the gear",
         {"windows", "clipboard"},
         {{"speaker", "Corvel HS-40"}},
         kShelfDesk,
         {},
         "Not tied to gear",
         T::good,
         std::nullopt},
        {"one item had, its model in another case and with spaces",
         {"audio"},
         {{"Mic", "PodMic USB"}},
         kShelfDesk,
         {G::have},
         "Fits your gear",
         T::good,
         std::nullopt},
        {"all of two had",
         {"audio", "display"},
         {{"Speakers", "corvel hs-40 "}, {"Monitor", "Strandvik 27Q"}},
         kShelfDesk,
         {G::have, G::have},
         "Fits all 2",
         T::good,
         "All listed gear connected"},
        {"two of three",
         {"audio", "microphone"},
         {{"speaker", "Corvel HS-40"}, {"microphone", "PodMic USB"}, {"microphone", "Desk Mic"}},
         kShelfDesk,
         {G::have, G::have, G::sameKind},
         "Fits 2 of 3",
         T::good,
         "2 of 3 listed devices connected"},
        {"one of three, none of the same kind",
         {"audio", "keys"},
         {{"speaker", "Corvel HS-40"}, {"keyboard", "MX Keys S"}, {"mice", "MX Master 3S"}},
         kShelfDesk,
         {G::have, G::missing, G::missing},
         "Fits 1 of 3",
         T::good,
         "1 of 3 listed devices connected"},
        {"the same kind only: Output counts as a speaker, headphones too",
         {"audio", "display"},
         {{"Output", "Bookshelf 2"}, {"screen", "Lumen 24"}},
         kShelfDesk,
         {G::sameKind, G::sameKind},
         "Same kind of gear",
         T::maybe,
         "Same kind of gear connected"},
        {"nothing",
         {"keys", "display"},
         {{"keyboard", "MX Keys S"}, {"display", "Lumen 24"}},
         {shelfConnected(DeviceSignature::Kind::audioOutput, "speaker", "Corvel HS-40")},
         {G::missing, G::missing},
         "Not for your gear",
         T::none,
         "None of the listed gear connected"},
        {"no connected gear: every item missing",
         {"audio", "display"},
         {{"speaker", "Corvel HS-40"}},
         {},
         {G::missing},
         "Not for your gear",
         T::none,
         "None of the listed gear connected"},
        {"a one-part card has no gear line",
         {"display"},
         {{"display", "Lumen 24"}},
         kShelfDesk,
         {G::sameKind},
         "Same kind of gear",
         T::maybe,
         std::nullopt},
        {"a model matches whatever the role",
         {"audio", "keys"},
         {{"mouse", "Strandvik 27Q"}},
         kShelfDesk,
         {G::have},
         "Fits your gear",
         T::good,
         "All listed gear connected"},
    };
    for (const auto& c : cases) {
        const auto card = rankedCard("c", c.parts, c.gear);
        const auto s = summary(card, c.devices);
        EXPECT_EQ(s.perItem, c.perItem) << c.name;
        // The total counts listed items, not parts: the row with parts audio and display but one
        // speaker has a total of 1.
        EXPECT_EQ(s.total, c.perItem.size()) << c.name;
        EXPECT_EQ(s.label(), c.label) << c.name;
        EXPECT_EQ(s.tone(), c.tone) << c.name;
        // "Fits your gear" occurs in two rows with different lines: the card with one part gets
        // none, the card with audio and keys gets "All listed gear connected".
        const Ranked ranked{card, s};
        EXPECT_EQ(ranked.listFit(), c.listFit) << c.name;
        // The untied row has two parts, so its gear is still listed although it has no fit line.
        if (c.parts.size() == 1) EXPECT_TRUE(ranked.listGear().empty()) << c.name;
        else EXPECT_EQ(ranked.listGear(), card.displayGear()) << c.name;
        // A card that is not tied to gear has the good tone, so it must not count as fitting
        // nothing.
        EXPECT_EQ(s.fitsNothing(), c.tone == T::none) << c.name;
    }
}

// The input mixes the groups on purpose, so the expected order cannot come from leaving the cards
// where they are.
TEST(ShelfFit, ForYourGearOrder) {
    const std::vector<ShelfCard> cards{
        rankedCard("untied", {"windows", "clipboard"}, {{"speaker", "Corvel HS-40"}}),
        rankedCard("sameKindTwice", {"audio", "display"}, {{"speaker", "Bookshelf 2"}, {"display", "Lumen 24"}}),
        rankedCard("oneA", {"audio"}, {{"speaker", "Corvel HS-40"}}),
        rankedCard("nothing", {"keys"}, {{"keyboard", "MX Keys S"}}),
        rankedCard("oneB", {"display"}, {{"display", "Strandvik 27Q"}}),
        rankedCard("two", {"audio", "display"}, {{"speaker", "Corvel HS-40"}, {"display", "Strandvik 27Q"}}),
        rankedCard("sameKindOnce", {"display"}, {{"display", "Lumen 24"}}),
        rankedCard("nothingToo", {"audio"}, {{"tablet", "Slate"}}),
    };
    const auto ranked = forYourGear(cards, kShelfDesk);
    // "two" comes from sixth place to first because it has two matches. oneA and oneB have one
    // each and keep their input order. Same-kind cards follow, and cards not tied to gear close
    // the list instead of going to others.
    EXPECT_EQ(shelfIDs(ranked.fitting), (std::vector<std::string>{"two", "oneA", "oneB", "sameKindTwice",
                                                                  "sameKindOnce", "untied", "nothingToo"}));
    // The tablet is a role no part uses, so that card is not tied to gear either.
    EXPECT_EQ(shelfIDs(ranked.others), (std::vector<std::string>{"nothing"}));
    // This ordering keeps the input order and leaves out no card, even the one that fits nothing.
    EXPECT_EQ(shelfIDs(inShelfOrder(cards, kShelfDesk)),
              (std::vector<std::string>{"untied", "sameKindTwice", "oneA", "nothing", "oneB", "two", "sameKindOnce",
                                        "nothingToo"}));
    // Index 5 is "two": the summary is worked out here as well, although it does not move the
    // card.
    EXPECT_EQ(inShelfOrder(cards, kShelfDesk)[5].summary.label(), "Fits all 2");
    const auto none = forYourGear({}, kShelfDesk);
    EXPECT_TRUE(none.fitting.empty());
    EXPECT_TRUE(none.others.empty());
}
