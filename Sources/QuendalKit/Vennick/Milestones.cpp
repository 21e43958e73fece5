/*
 * Turns counts of takes and shares, and successive cook records, into a queue of cards, and gives
 * each card its id, wording and duration. recordTake, recordShare and observeCook change the
 * counters of a MilestoneProgress and append cards that hold the rank and pickle count of that
 * moment; next then hands them out in order. The first observeCook call stores a baseline and
 * queues nothing, so that later calls have something to compare with. The codecs at the end write
 * a card's kind as a JSON object tagged with its case name and check it again on reading.
 */
#include "QuendalKit/Vennick/Milestones.h"

#include <algorithm>

#include "Support/ShownText.h"
#include "Support/Unicode.h"

namespace quendalkit {

namespace cookrank {

// The range is checked on the 64-bit value before the cast, so 0 or 6 gives none instead of a
// CookRank that has no name.
std::optional<CookRank> fromRawValue(std::int64_t value) {
    if (value < 1 || value > 5) return std::nullopt;
    return static_cast<CookRank>(value);
}

std::string_view name(CookRank rank) {
    switch (rank) {
    case CookRank::dishwasher: return "dishwasher";
    case CookRank::prepCook: return "prep cook";
    case CookRank::lineCook: return "line cook";
    case CookRank::sousChef: return "sous chef";
    case CookRank::headChef: return "head chef";
    }
    // Reached only by a value outside the five enumerators, since each of them returns above.
    return "dishwasher";
}

std::optional<CookRank> fromShelfName(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // Only letter case is forgiven: "Line Cook" finds lineCook, while "line cook " with a trailing
    // space finds none.
    const std::string lower = support::unicode::lowercased(*text);
    for (CookRank r : allCases)
        if (name(r) == lower) return r;
    return std::nullopt;
}

} // namespace cookrank

namespace {

using MilestoneCase = VennickMilestone::Kind::Case;

// These names are the JSON tags that encode writes and decode looks up. A changed spelling makes
// cards already written unreadable, and a new case needs a row here before it can be read back.
constexpr std::pair<MilestoneCase, std::string_view> kMilestoneCaseNames[] = {
    {MilestoneCase::rank, "rank"},
    {MilestoneCase::firstKeep, "firstKeep"},
    {MilestoneCase::firstTake, "firstTake"},
    {MilestoneCase::tenTakes, "tenTakes"},
    {MilestoneCase::twentyFiveTakes, "twentyFiveTakes"},
    {MilestoneCase::fiftyTakes, "fiftyTakes"},
    {MilestoneCase::pickle, "pickle"},
};

std::string_view milestoneCaseName(MilestoneCase c) {
    for (const auto& [k, n] : kMilestoneCaseNames)
        if (k == c) return n;
    // A case without a row in the table would be written as a pickle card rather than fail, so the
    // table and the enum must grow together.
    return "pickle";
}

const std::string kMilestoneOpenQuote = "“";
const std::string kMilestoneCloseQuote = "”";

} // namespace

// Compares only the fields that belong to the case, so two tenTakes kinds are equal even if their
// unused rank or title differ.
bool VennickMilestone::Kind::operator==(const Kind& o) const {
    if (which != o.which) return false;
    if (which == MilestoneCase::rank) return rank == o.rank;
    if (which == MilestoneCase::firstTake) return title == o.title && inRecipes == o.inRecipes;
    return true;
}

// Only rank and pickle ids carry a number: lineCook gives "rank-3", and a card made at 12 pickles
// gives "pickle-12". Each recorded take or share raises the pickle count, which keeps successive
// pickle cards apart.
std::string VennickMilestone::id() const {
    switch (kind.which) {
    case MilestoneCase::rank: return "rank-" + std::to_string(static_cast<int>(kind.rank));
    case MilestoneCase::firstTake: return "first-take";
    case MilestoneCase::firstKeep: return "first-keep";
    case MilestoneCase::tenTakes: return "ten-takes";
    case MilestoneCase::twentyFiveTakes: return "twenty-five-takes";
    case MilestoneCase::fiftyTakes: return "fifty-takes";
    case MilestoneCase::pickle: return "pickle-" + std::to_string(pickles);
    }
    return "pickle-" + std::to_string(pickles);
}

std::string VennickMilestone::title() const {
    switch (kind.which) {
    case MilestoneCase::rank:
        switch (kind.rank) {
        case CookRank::dishwasher: return "Your first vennick is on the shelf";
        case CookRank::headChef: return "Head chef";
        // Serves the three middle ranks, as in "You are a line cook".
        default: return "You are a " + std::string(cookrank::name(kind.rank));
        }
    case MilestoneCase::firstTake: return "Your first take";
    case MilestoneCase::firstKeep: return "Someone kept your setup";
    case MilestoneCase::tenTakes: return "Ten setups taken";
    case MilestoneCase::twentyFiveTakes: return "Twenty-five setups taken";
    case MilestoneCase::fiftyTakes: return "Fifty setups taken";
    case MilestoneCase::pickle: return "One more vennick";
    }
    return "One more vennick";
}

std::string VennickMilestone::detail() const {
    switch (kind.which) {
    case MilestoneCase::rank:
        switch (kind.rank) {
        case CookRank::dishwasher: return "You are a dishwasher now. Everyone starts here.";
        case CookRank::prepCook: return "People are keeping what you share. There’s a patty on your burger now.";
        case CookRank::lineCook: return "20 keeps. People stay with what you share.";
        case CookRank::sousChef: return "People have made your setups part of their day.";
        case CookRank::headChef: return "200 keeps across three setups. The burger is complete.";
        }
        return "";
    case MilestoneCase::firstTake: {
        // The item's title is someone else's words: cut and isolated as every step of the take
        // shows it, so that it cannot turn the sentence around it.
        const std::string title = support::shown::title(kind.title);
        if (kind.inRecipes)
            return kMilestoneOpenQuote + title + kMilestoneCloseQuote +
                   " is in your recipes. One button puts everything back.";
        return kMilestoneOpenQuote + title + kMilestoneCloseQuote + " is in your presets.";
    }
    case MilestoneCase::firstKeep: return "A week later it is still in their recipes. That is what ranks are made of.";
    case MilestoneCase::tenTakes: return "You know what a good one feels like. Got one of your own worth sharing?";
    case MilestoneCase::twentyFiveTakes:
        return "You’ve tried a lot of ways to set up a Mac. Got a setup you come back to?";
    case MilestoneCase::fiftyTakes:
        return "Fifty setups, fifty ways to make a Mac feel like yours. There’s room on the shelf for yours too.";
    case MilestoneCase::pickle: return "A pickle lands on your burger each time you take a setup or share one.";
    }
    return "";
}

// Reads the rank inside the kind, not the card's own rank field, which other cards fill too.
std::optional<CookRank> VennickMilestone::introducedLayer() const {
    if (kind.which == MilestoneCase::rank) return kind.rank;
    return std::nullopt;
}

// Pickles are the sum of takes and shares, so each card that stands for a take or a share drops
// one, including the first, tenth, twenty-fifth and fiftieth take. Rank and first-keep cards add
// to neither count.
bool VennickMilestone::dropsPickle() const {
    return kind.which != MilestoneCase::rank && kind.which != MilestoneCase::firstKeep;
}

double VennickMilestone::duration() const { return kind.which == MilestoneCase::pickle ? 2.6 : 3.6; }

// The queue stays empty, so milestones from before get no card: after starting(30, 2) the next
// take is number 31 and gives a plain pickle card.
MilestoneProgress MilestoneProgress::starting(std::int64_t previousTakes, std::int64_t previousShares) {
    MilestoneProgress p;
    p.takes = std::max<std::int64_t>(previousTakes, 0);
    p.shares = std::max<std::int64_t>(previousShares, 0);
    return p;
}

void MilestoneProgress::recordTake(const std::string& title, bool inRecipes) {
    // The count goes up first, so both the case numbers and the card's pickles include this take:
    // after 9 takes and 2 shares, this one gives the tenTakes card with 12 pickles.
    takes += 1;
    VennickMilestone::Kind kind;
    switch (takes) {
    case 1: kind = VennickMilestone::Kind::firstTake(title, inRecipes); break;
    case 10: kind = VennickMilestone::Kind::plain(MilestoneCase::tenTakes); break;
    case 25: kind = VennickMilestone::Kind::plain(MilestoneCase::twentyFiveTakes); break;
    case 50: kind = VennickMilestone::Kind::plain(MilestoneCase::fiftyTakes); break;
    default: kind = VennickMilestone::Kind::plain(MilestoneCase::pickle); break;
    }
    // The rank is copied as it stands now, so a card that waits in the queue still shows the rank
    // from when it was earned.
    queued.push_back({kind, highestRank, std::max<std::int64_t>(pickles(), 0)});
}

void MilestoneProgress::recordShare() {
    shares += 1;
    queued.push_back(
        {VennickMilestone::Kind::plain(MilestoneCase::pickle), highestRank, std::max<std::int64_t>(pickles(), 0)});
}

// Compares the record with the stored rank and keeps and queues a card for each step up. A missing
// cook counts as no rank and 0 keeps. Neither stored value is lowered here, so a record that falls
// and later recovers queues nothing a second time.
void MilestoneProgress::observeCook(const std::optional<ShelfCook>& cook, std::int64_t sharedCount) {
    const std::optional<CookRank> newRank = cook ? cookrank::fromShelfName(cook->rank) : std::nullopt;
    const std::int64_t keepsNow = cook ? std::max<std::int64_t>(cook->keeps, 0) : 0;
    // What was reached before the first record is not celebrated: a cook first seen as sous chef
    // with 40 keeps gets no card, and only a rise above that counts later. This is also the one
    // place where sharedCount is used, and it can only raise the share count.
    if (!hasCookBaseline) {
        hasCookBaseline = true;
        highestRank = newRank;
        keeps = keepsNow;
        shares = std::max(shares, sharedCount);
        return;
    }
    const std::optional<CookRank> oldRank = highestRank;
    const std::int64_t count = std::max<std::int64_t>(pickles(), 0);
    // Queued ahead of the others so that the burger starts from its lowest layer. Going from no
    // rank and 0 keeps to line cook with 20 keeps queues dishwasher, firstKeep, prepCook and
    // lineCook, in that order.
    if (newRank && !oldRank)
        queued.push_back({VennickMilestone::Kind::rankCard(CookRank::dishwasher), CookRank::dishwasher, count});
    if (keeps == 0 && keepsNow >= 1) {
        // Draws the rank held before this record, because the cards for higher ranks come after
        // this one. A cook who has only just been ranked is drawn as a dishwasher, and one still
        // without a rank has none drawn.
        std::optional<CookRank> drawn = oldRank;
        if (!drawn && newRank) drawn = CookRank::dishwasher;
        queued.push_back({VennickMilestone::Kind::plain(MilestoneCase::firstKeep), drawn, count});
    }
    // Each rank passed gets its own card: from prepCook to headChef that is lineCook, sousChef and
    // headChef. The dishwasher is skipped because the first check above has dealt with it.
    for (CookRank r : cookrank::allCases) {
        if (r == CookRank::dishwasher) continue;
        const bool aboveOld = !oldRank || r > *oldRank;
        if (aboveOld && newRank && r <= *newRank) queued.push_back({VennickMilestone::Kind::rankCard(r), r, count});
    }
    if (newRank && (!oldRank || *newRank > *oldRank)) highestRank = newRank;
    keeps = std::max(keeps, keepsNow);
}

std::optional<VennickMilestone> MilestoneProgress::next(bool windowOpen) {
    // A closed window leaves the queue as it is, so the cards wait for a later call.
    if (!windowOpen || queued.empty()) return std::nullopt;
    VennickMilestone first = std::move(queued.front());
    queued.erase(queued.begin());
    return first;
}

} // namespace quendalkit

namespace support {

Decoded<quendalkit::CookRank> Codec<quendalkit::CookRank>::decode(const JSONValue& j) {
    auto n = Codec<std::int64_t>::decode(j);
    if (!n) return std::unexpected(n.error());
    auto r = quendalkit::cookrank::fromRawValue(*n);
    // A number out of range fails the decode rather than being moved to the nearest rank.
    if (!r) return decodeFailure("expected a cook rank from 1 to 5, found " + std::to_string(*n));
    return *r;
}

// Cases other than rank and firstTake pass an empty payload; decode demands an object under the
// case name even for them.
JSONValue Codec<quendalkit::VennickMilestone::Kind>::encode(const quendalkit::VennickMilestone::Kind& k) {
    JSONObject payload;
    if (k.which == quendalkit::MilestoneCase::rank) payload.set("_0", Codec<quendalkit::CookRank>::encode(k.rank));
    if (k.which == quendalkit::MilestoneCase::firstTake) {
        payload.set("title", JSONValue(k.title));
        payload.set("inRecipes", JSONValue(k.inRecipes));
    }
    return taggedCase(quendalkit::milestoneCaseName(k.which), std::move(payload));
}

Decoded<quendalkit::VennickMilestone::Kind> Codec<quendalkit::VennickMilestone::Kind>::decode(const JSONValue& j) {
    using MilestoneCase = quendalkit::MilestoneCase;
    auto* o = j.object();
    if (!o) return decodeFailure(std::string("expected an object, found ") + std::string(kindName(j)));
    // Only members named after a case count; exactly one must be there.
    std::optional<MilestoneCase> which;
    const JSONValue* payloadValue = nullptr;
    for (const auto& [c, n] : quendalkit::kMilestoneCaseNames) {
        if (const JSONValue* v = o->find(n)) {
            // With two known names the table's order would decide which one wins, so this is an
            // error. Members with unknown names are not looked at.
            if (which) return decodeFailure("expected one milestone case, found two");
            which = c;
            payloadValue = v;
        }
    }
    if (!which) return decodeFailure("expected a milestone case");
    const JSONObject* payload = payloadValue->object();
    if (!payload)
        return std::unexpected(DecodeError{std::string(quendalkit::milestoneCaseName(*which)), "expected an object"});
    // Starts from the defaults, so a case without data ignores whatever its payload holds.
    quendalkit::VennickMilestone::Kind kind = quendalkit::VennickMilestone::Kind::plain(*which);
    if (*which == MilestoneCase::rank) {
        auto r = decodeMember<quendalkit::CookRank>(*payload, "_0");
        if (!r) return std::unexpected(r.error().within("rank"));
        kind.rank = *r;
    } else if (*which == MilestoneCase::firstTake) {
        auto t = decodeMember<std::string>(*payload, "title");
        if (!t) return std::unexpected(t.error().within("firstTake"));
        auto in = decodeMember<bool>(*payload, "inRecipes");
        if (!in) return std::unexpected(in.error().within("firstTake"));
        kind.title = std::move(*t);
        kind.inRecipes = *in;
    }
    return kind;
}

} // namespace support
