#pragma once
// What the recipe pages know of the sharing venue: the records of the setups taken from the
// shelf and of the setups the user shared (as kept in vennick.json), and the venue's calls the
// pages make. The venue client fills the records and installs the calls; until it does, the
// records are empty and every call is missing, and the pages leave out (or switch off) what
// needs a missing call.
//
//     auto venue = std::make_shared<VenueState>();   // the shell makes one for each run
//     venue->state.set({.takes = {take}, .shared = {}});
//     VenueState::Calls calls;
//     calls.isNewerThanShared = [](const SharedRecord&) { return true; };
//     venue->install(std::move(calls));
//     if (auto t = venue->state.get().take(recipe.id)) ...

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Vennick/VennickState.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"

namespace recipesapp {

using quendalkit::Data;
using quendalkit::Date;
using quendalkit::PartMap;
using quendalkit::UUID;

// The venue's records live in the kit, with vennick.json's coding.
using quendalkit::SharedRecord;
using quendalkit::ShelfState;
using quendalkit::TakeRecord;

// The state whose raw value is exactly `raw`; none for any other text.
std::optional<ShelfState> shelfState(std::string_view raw);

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
        // What switching a waiting line on gives: the recipe with the line switched on (keeping
        // its id), or none with what stood in the way (none: the line's own reason). `undo`
        // takes back what the fit already stored on this Mac (a monitor's preset), for when
        // the recipe cannot be saved; `saved` tells it the recipe was saved.
        struct SwitchedOn {
            std::optional<quendalkit::Recipe> recipe;
            std::optional<std::string> failure;
            std::function<void()> undo;
            std::function<void()> saved;
            SwitchedOn(std::optional<quendalkit::Recipe> r = std::nullopt,
                       std::optional<std::string> why = std::nullopt, std::function<void()> back = {})
                : recipe(std::move(r)), failure(std::move(why)), undo(std::move(back)) {}
        };
        // Fits one waiting line of a taken recipe onto this Mac again.
        std::function<SwitchedOn(const std::string& lineID, const quendalkit::Recipe&)> switchOn;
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

} // namespace recipesapp
