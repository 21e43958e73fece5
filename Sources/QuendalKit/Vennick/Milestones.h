#pragma once
// The user's progress on the venue: cook ranks, one milestone card, and the progress record
// that counts takes, shares, keeps and the highest rank and queues the cards to show. Plain
// values: nothing here reads the clock or a file.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Vennick/ShelfRecords.h"
#include "Support/Coding.h"

namespace quendalkit {

// Ascending; compares by this order. In JSON a rank is its integer value.
enum class CookRank : int { dishwasher = 1, prepCook = 2, lineCook = 3, sousChef = 4, headChef = 5 };

namespace cookrank {
inline constexpr std::array<CookRank, 5> allCases{CookRank::dishwasher, CookRank::prepCook, CookRank::lineCook,
                                                  CookRank::sousChef, CookRank::headChef};
std::optional<CookRank> fromRawValue(std::int64_t value);
// The venue's name of the rank ("line cook").
std::string_view name(CookRank rank);
// The rank whose name equals the text lower-cased (not trimmed); none for an absent text.
std::optional<CookRank> fromShelfName(const std::optional<std::string>& text);
} // namespace cookrank

struct VennickMilestone {
    // What a card celebrates; `rank` carries a rank, `firstTake` a title and whether it made a recipe.
    struct Kind {
        enum class Case { rank, firstKeep, firstTake, tenTakes, twentyFiveTakes, fiftyTakes, pickle };
        Case which = Case::pickle;
        CookRank rank = CookRank::dishwasher; // only for `rank`
        std::string title;                    // only for `firstTake`
        bool inRecipes = false;               // only for `firstTake`

        static Kind rankCard(CookRank r) { return {Case::rank, r, {}, false}; }
        static Kind firstTake(std::string title, bool inRecipes) {
            return {Case::firstTake, CookRank::dishwasher, std::move(title), inRecipes};
        }
        static Kind plain(Case c) { return {c, CookRank::dishwasher, {}, false}; }
        bool operator==(const Kind& o) const;
    };

    Kind kind;
    std::optional<CookRank> rank; // the rank drawn on the card's burger
    std::int64_t pickles = 0;

    std::string id() const;
    std::string title() const;
    std::string detail() const;
    // The burger layer a rank card adds; none for other cards.
    std::optional<CookRank> introducedLayer() const;
    bool dropsPickle() const;
    // Seconds the card shows.
    double duration() const;
    bool operator==(const VennickMilestone&) const = default;
};

struct MilestoneProgress {
    std::int64_t takes = 0;
    std::int64_t shares = 0;
    std::optional<CookRank> highestRank;
    std::int64_t keeps = 0;
    std::vector<VennickMilestone> queued; // first to show first
    bool hasCookBaseline = false;

    // Counts from before the progress existed, each at least 0.
    static MilestoneProgress starting(std::int64_t previousTakes, std::int64_t previousShares);
    std::int64_t pickles() const { return takes + shares; }

    void recordTake(const std::string& title, bool inRecipes);
    void recordShare();
    // The first record only sets the baseline; later ones queue rank and first-keep cards.
    void observeCook(const std::optional<ShelfCook>& cook, std::int64_t sharedCount);
    // The first queued card, taken off the queue, while the window is open; else none.
    std::optional<VennickMilestone> next(bool windowOpen);
    bool operator==(const MilestoneProgress&) const = default;
};

} // namespace quendalkit

template <> struct support::Codec<quendalkit::CookRank> {
    static JSONValue encode(quendalkit::CookRank r) { return JSONValue(static_cast<std::int64_t>(r)); }
    static Decoded<quendalkit::CookRank> decode(const JSONValue& j);
};
template <> struct support::Codec<quendalkit::VennickMilestone::Kind> {
    static JSONValue encode(const quendalkit::VennickMilestone::Kind& k);
    static Decoded<quendalkit::VennickMilestone::Kind> decode(const JSONValue& j);
};
template <> struct support::Record<quendalkit::VennickMilestone> {
    using T = quendalkit::VennickMilestone;
    static constexpr auto fields =
        std::make_tuple(required("kind", &T::kind), optional("rank", &T::rank), required("pickles", &T::pickles));
};
template <> struct support::Record<quendalkit::MilestoneProgress> {
    using T = quendalkit::MilestoneProgress;
    static constexpr auto fields = std::make_tuple(
        required("takes", &T::takes), required("shares", &T::shares), optional("highestRank", &T::highestRank),
        required("keeps", &T::keeps), required("queued", &T::queued), required("hasCookBaseline", &T::hasCookBaseline));
};
