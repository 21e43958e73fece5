#pragma once
// What the recipe pages know of the sharing venue: the records of the setups taken from the
// shelf and of the setups the user shared (as kept in vennick.json), and the venue's calls the
// pages make. The venue client fills the records and installs the calls; until it does, the
// records are empty and every call is missing, and the pages leave out (or switch off) what
// needs a missing call.
//
//     auto& venue = shell::Shared::venue();
//     venue.state.set({.takes = {take}, .shared = {}});
//     VenueState::Calls calls;
//     calls.isNewerThanShared = [](const SharedRecord&) { return true; };
//     venue.install(std::move(calls));
//     if (auto t = venue.state.get().take(recipe.id)) ...

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Recipe.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/Coding.h"

namespace recipesapp {

using quendalkit::Data;
using quendalkit::Date;
using quendalkit::PartMap;
using quendalkit::UUID;

// The state of a shared setup on the shelf. `public_` stands for the raw value "public".
enum class ShelfState { checking, public_, held, refused, removed };

// The state whose raw value is exactly `raw`; none for any other text.
std::optional<ShelfState> shelfState(std::string_view raw);

// One setup taken from the shelf. Lookups by recipe take the first match.
struct TakeRecord {
    std::string vennickId;               // the shelf item's id
    std::string title;                   // the setup's title when it was taken
    std::string handle;                  // the handle of its author
    std::int64_t version = 0;            // the version that was taken
    std::optional<UUID> recipeID;        // the recipe holding it; none for a section or part take
    Date takenAt;
    bool counted = false;                // the venue counted this take
    std::optional<std::string> takeToken;
    std::optional<Date> askFrom;
    std::optional<Date> askUntil;
    std::vector<std::string> activeDays; // local days the taken recipe was active, oldest first
    std::optional<bool> verdict;         // the kept answer once decided
    bool answered = false;
    PartMap before;                      // each part's settings before the take
    std::vector<std::string> beforeParts;
    bool operator==(const TakeRecord&) const = default;
};

// One setup the user shared.
struct SharedRecord {
    std::string vennickId;
    std::optional<UUID> recipeID;       // none when a section alone was shared
    std::string title;
    std::string state;                  // the venue's state text; other texts than ShelfState's are kept
    std::int64_t version = 0;
    std::vector<std::string> parts;
    std::string digest;                 // fingerprint of the setup as shared
    Date sharedAt;
    bool isPublic() const { return state == "public"; }
    bool operator==(const SharedRecord&) const = default;
};

// The records the pages read.
struct VenueRecords {
    std::vector<TakeRecord> takes;
    std::vector<SharedRecord> shared;

    // The first take record whose recipe is `recipe`.
    std::optional<TakeRecord> take(const UUID& recipe) const;
    // The first shared record of `recipe` that was not taken down: removed ones are passed
    // over even when they come first.
    std::optional<SharedRecord> sharedRecord(const UUID& recipe) const;
    bool operator==(const VenueRecords&) const = default;
};

// How a share starts: a new version of a shared setup, published on the venue, or as a file.
struct ShareMode {
    enum class Kind { update, share, file };
    Kind kind = Kind::share;
    std::optional<SharedRecord> record; // the shared setup an update replaces

    static ShareMode update(SharedRecord r) { return {Kind::update, std::move(r)}; }
    static ShareMode share() { return {Kind::share, std::nullopt}; }
    static ShareMode file() { return {Kind::file, std::nullopt}; }
    bool operator==(const ShareMode&) const = default;
};

class VenueState final : public runtime::ObservableObject {
  public:
    // The venue's calls, installed by the venue client. All run on the main queue.
    struct Calls {
        // Whether the recipe changed since it was shared.
        std::function<bool(const SharedRecord&)> isNewerThanShared;
        // Opens the share flow for the whole recipe in `mode`; the main window is already in front.
        std::function<void(const quendalkit::Recipe&, const ShareMode&)> share;
        // Tells the shelf, with this Mac's credential, that the item is off. Gives none when the
        // shelf took it, else the sentence for the user (for an error that is no venue failure,
        // the sentence of the venue being unreachable).
        using Flag = std::function<runtime::Task<std::optional<std::string>>(std::string vennickId)>;
        Flag flag;
        // Fits one waiting line of a taken recipe onto this Mac again: the recipe with the line
        // switched on (keeping its id), or none when it cannot be switched on yet.
        std::function<std::optional<quendalkit::Recipe>(const std::string& lineID, const quendalkit::Recipe&)> switchOn;
        // Works out the venue's notices again after a restore may have changed the recipes.
        std::function<void()> recomputeNotices;
    };

    // The venue's notices after the set of recipes may have changed (nothing without a client).
    void recomputeNotices() const {
        if (calls_.recomputeNotices) calls_.recomputeNotices();
    }

    runtime::Published<VenueRecords> state{this, {}};

    const Calls& calls() const { return calls_; }
    // Replaces the installed calls; the pages redraw.
    void install(Calls calls);

  private:
    Calls calls_;
};

}  // namespace recipesapp

// ---- JSON forms: keys equal the field names ----

template <> struct support::EnumStrings<recipesapp::ShelfState> {
    using S = recipesapp::ShelfState;
    static constexpr std::array<std::pair<S, std::string_view>, 5> values{{
        {S::checking, "checking"},
        {S::public_, "public"},
        {S::held, "held"},
        {S::refused, "refused"},
        {S::removed, "removed"},
    }};
};

template <> struct support::Record<recipesapp::TakeRecord> {
    using T = recipesapp::TakeRecord;
    static constexpr auto fields = std::make_tuple(
        required("vennickId", &T::vennickId), required("title", &T::title), required("handle", &T::handle),
        required("version", &T::version), optional("recipeID", &T::recipeID), required("takenAt", &T::takenAt),
        required("counted", &T::counted), optional("takeToken", &T::takeToken), optional("askFrom", &T::askFrom),
        optional("askUntil", &T::askUntil), required("activeDays", &T::activeDays), optional("verdict", &T::verdict),
        required("answered", &T::answered), required("before", &T::before), required("beforeParts", &T::beforeParts));
};

template <> struct support::Record<recipesapp::SharedRecord> {
    using T = recipesapp::SharedRecord;
    static constexpr auto fields = std::make_tuple(
        required("vennickId", &T::vennickId), optional("recipeID", &T::recipeID), required("title", &T::title),
        required("state", &T::state), required("version", &T::version), required("parts", &T::parts),
        required("digest", &T::digest), required("sharedAt", &T::sharedAt));
};
