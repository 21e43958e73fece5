#pragma once
// How well the gear a shelf card lists fits the gear connected to this Mac: per item, per card
// (with the card's label and its gear line), and the order of the "For your gear" tab, where
// the cards that fit best come first and those that fit nothing are set apart.

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/Vennick/ShelfRecords.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendalkit::ShelfRanking {

enum class GearFit { have, sameKind, missing };

struct Summary {
    enum class Tone { good, maybe, none };

    std::size_t matched = 0;
    std::size_t sameKind = 0;
    std::size_t total = 0;
    std::vector<GearFit> perItem; // in the card's listing order

    std::string label() const;
    Tone tone() const;
    bool fitsNothing() const { return matched == 0 && sameKind == 0 && total > 0; }

    bool operator==(const Summary&) const = default;
};

struct Ranked {
    ShelfCard card;
    Summary summary;

    const std::string& id() const { return card.id; }
    // The card's listed gear, shown only for a card of two or more parts.
    std::vector<SharedGear> listGear() const;
    std::optional<std::string> listFit() const;

    bool operator==(const Ranked&) const = default;
};

struct ForYourGear {
    std::vector<Ranked> fitting;
    std::vector<Ranked> others; // the cards that fit nothing

    bool operator==(const ForYourGear&) const = default;
};

Summary summary(const ShelfCard& card, const std::vector<DeviceSignature>& gear);
// The cards are taken by value, so a caller done with its list can move it in.
ForYourGear forYourGear(std::vector<ShelfCard> cards, const std::vector<DeviceSignature>& gear);
std::vector<Ranked> inShelfOrder(std::vector<ShelfCard> cards, const std::vector<DeviceSignature>& gear);

} // namespace quendalkit::ShelfRanking
