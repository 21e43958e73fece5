#pragma once
// Everything this Mac remembers about the sharing venue, kept in vennick.json: the keep-count
// answer, the setups taken and shared, the notices received, the handle, the last day call and
// daily job, why sharing is closed, and the milestone progress. Plain values; decoding is all
// or nothing (one bad record makes the file unreadable, and the store sets it aside).
//
//     auto store = JSONStore<VennickState>::named("vennick");
//     VennickState state = store.load(VennickState{});
//     state.prepareMilestones();
//     store.save(state);

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Vennick/Milestones.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "Support/Coding.h"
#include "Support/StoreBounds.h"

namespace quendalkit {

enum class CountChoice { unasked, yes, no };
inline bool counted(CountChoice c) { return c == CountChoice::yes; }

// One setup taken from the shelf; lookups take the first record of an id.
struct TakeRecord {
    std::string vennickId;
    std::string title;            // the setup's title when it was taken
    std::string handle;           // the handle of its cook
    std::int64_t version = 0;     // the version that was taken
    std::optional<UUID> recipeID; // the recipe holding it; none for a section or part take
    Date takenAt;
    bool counted = false;                 // the venue counted this take
    std::optional<std::string> takeToken; // dropped once the kept answer is settled or its window passed
    std::optional<Date> askFrom;
    std::optional<Date> askUntil;
    std::vector<std::string> activeDays; // local day keys the taken recipe was active, oldest first, at most 40
    std::optional<bool> verdict;         // the kept answer once decided
    bool answered = false;
    PartMap before; // each part's settings before the take
    std::vector<std::string> beforeParts;
    std::optional<UUID> activeBefore; // the recipe that was active before the take
    // The display preset the take stored on a monitor: its name, the display's key and the
    // preset's own id (by which it is removed, whether or not the monitor is plugged in). Kept
    // until the preset is gone.
    std::optional<std::string> presetName;
    std::optional<std::string> presetDisplay;
    std::optional<UUID> presetID;
    bool operator==(const TakeRecord&) const = default;
};

// One setup the user shared; the share flow replaces a record of the same id.
struct SharedRecord {
    std::string vennickId;
    std::optional<UUID> recipeID; // none when a section alone was shared
    std::string title;
    std::string state; // the venue's state text, kept whatever it is
    std::int64_t version = 0;
    std::vector<std::string> parts;
    std::string digest; // ShareDigest of the setup as shared
    Date sharedAt;
    bool isPublic() const { return state == "public"; }
    bool operator==(const SharedRecord&) const = default;
};

// A share on its way to the venue, noted before it is sent and gone once its answer is
// recorded: a share the venue took while this Mac never recorded its reply (the app ended on the
// way, the reply was lost) is known again by the user's own items and linked to its recipe.
struct PendingShare {
    UUID id;                      // the note's own
    std::optional<UUID> recipeID; // none when a section alone was shared
    std::string title;            // as sent
    std::string line;
    std::vector<std::string> parts;
    std::string digest; // ShareDigest of the setup as sent
    Date heldAt;
    bool operator==(const PendingShare&) const = default;
};

struct StoredNotice {
    ShelfNotice notice;
    Date receivedAt;
    bool operator==(const StoredNotice&) const = default;
};

struct VennickState {
    // vennick.json's bound: every take with the parts it replaced.
    static constexpr std::size_t maxStoredBytes = support::storebounds::vennickFileBytes;
    std::int64_t formatVersion = 1;
    CountChoice count = CountChoice::unasked;
    std::vector<TakeRecord> takes;
    std::vector<SharedRecord> shared;
    std::vector<StoredNotice> notices;
    std::optional<std::string> handle;
    std::optional<std::string> lastDayCall; // UTC day key of the last day call that succeeded
    std::optional<Date> lastDaily;          // when the daily job last ran
    std::optional<std::string> sharingClosedReason;
    std::optional<MilestoneProgress> milestones;
    // The ids of display presets a take, a put-back or a switched-on line is storing or removing,
    // written before the preset is touched and cleared once the step landed; a launch removes
    // those nothing names. Absent when there are none (older files have no such key).
    std::optional<std::vector<UUID>> pendingPresets;
    // The ids of recipes a take from the shelf stored whose take record is not written yet:
    // noted before the recipe is written and gone with the record's write. A launch removes
    // such a recipe that no record names (it was never applied: that comes after the record).
    std::optional<std::vector<UUID>> pendingTakes;
    // Shares sent whose answer is not recorded yet, oldest first; absent when there are none.
    std::optional<std::vector<PendingShare>> pendingShares;

    // Creates the progress from the take and shared records when there is none; else nothing.
    void prepareMilestones();
    const TakeRecord* take(std::string_view vennickId) const;
    const TakeRecord* takeForRecipe(const UUID& recipe) const;
    // The first shared record of the recipe that was not taken down.
    const SharedRecord* sharedRecordForRecipe(const UUID& recipe) const;
    bool hasPublicSetup() const;
    // Removes the pending share of that id (the key goes with the last one).
    void dropPendingShare(const UUID& id);
    // Adds the id to a list of pending ids (once) or removes it; the key goes with the last one.
    static void holdPending(std::optional<std::vector<UUID>>& pending, const UUID& id);
    static void dropPending(std::optional<std::vector<UUID>>& pending, const UUID& id);
    bool operator==(const VennickState&) const = default;
};

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::CountChoice> {
    using E = quendalkit::CountChoice;
    static constexpr std::array<std::pair<E, std::string_view>, 3> values{
        {{E::unasked, "unasked"}, {E::yes, "yes"}, {E::no, "no"}}};
};

template <> struct support::Record<quendalkit::TakeRecord> {
    using T = quendalkit::TakeRecord;
    static constexpr auto fields = std::make_tuple(
        required("vennickId", &T::vennickId), required("title", &T::title), required("handle", &T::handle),
        required("version", &T::version), optional("recipeID", &T::recipeID), required("takenAt", &T::takenAt),
        required("counted", &T::counted), optional("takeToken", &T::takeToken), optional("askFrom", &T::askFrom),
        optional("askUntil", &T::askUntil), required("activeDays", &T::activeDays), optional("verdict", &T::verdict),
        required("answered", &T::answered), required("before", &T::before), required("beforeParts", &T::beforeParts),
        optional("activeBefore", &T::activeBefore), optional("presetName", &T::presetName),
        optional("presetDisplay", &T::presetDisplay), optional("presetID", &T::presetID));
};

template <> struct support::Record<quendalkit::SharedRecord> {
    using T = quendalkit::SharedRecord;
    static constexpr auto fields = std::make_tuple(
        required("vennickId", &T::vennickId), optional("recipeID", &T::recipeID), required("title", &T::title),
        required("state", &T::state), required("version", &T::version), required("parts", &T::parts),
        required("digest", &T::digest), required("sharedAt", &T::sharedAt));
};

template <> struct support::Record<quendalkit::PendingShare> {
    using T = quendalkit::PendingShare;
    static constexpr auto fields =
        std::make_tuple(required("id", &T::id), optional("recipeID", &T::recipeID), required("title", &T::title),
                        required("line", &T::line), required("parts", &T::parts), required("digest", &T::digest),
                        required("heldAt", &T::heldAt));
};

template <> struct support::Record<quendalkit::StoredNotice> {
    using T = quendalkit::StoredNotice;
    static constexpr auto fields =
        std::make_tuple(required("notice", &T::notice), required("receivedAt", &T::receivedAt));
};

template <> struct support::Record<quendalkit::VennickState> {
    using T = quendalkit::VennickState;
    static constexpr auto fields =
        std::make_tuple(required("formatVersion", &T::formatVersion), required("count", &T::count),
                        required("takes", &T::takes), required("shared", &T::shared), required("notices", &T::notices),
                        optional("handle", &T::handle), optional("lastDayCall", &T::lastDayCall),
                        optional("lastDaily", &T::lastDaily), optional("sharingClosedReason", &T::sharingClosedReason),
                        optional("milestones", &T::milestones), optional("pendingPresets", &T::pendingPresets),
                        optional("pendingTakes", &T::pendingTakes), optional("pendingShares", &T::pendingShares));
};
