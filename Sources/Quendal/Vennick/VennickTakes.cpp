// Takes, kept answers and notices; the user's own shared setups and this Mac as a fit and an
// export read it.
#include "Support/Unicode.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "QuendalKit/Vennick/ShareDigest.h"
#include "Support/JSONValue.h"

namespace vennickapp {

using quendalkit::ShelfNotice;
using quendalkit::TakeRecord;

namespace {

// The index of the first take record of the id, by the state's own lookup.
std::optional<std::size_t> vennickTakeIndex(const VennickState& s, std::string_view id) {
    // An index is needed because the lookup gives a const pointer, while callers change their own
    // copy. A pointer to the third element less data() is 2.
    const TakeRecord* t = s.take(id);
    if (!t) return std::nullopt;
    return static_cast<std::size_t>(t - s.takes.data());
}

// A fingerprint of the display presets an export reads, so a changed preset counts as a change.
std::string vennickDisplayFingerprint(const std::map<std::string, quendalkit::SharedDisplaySource>& sources) {
    // Sources are visited in the map's order of names, so the order in which presets were listed
    // does not change the result.
    support::JSONObject all;
    for (const auto& [name, source] : sources) {
        support::JSONObject values;
        for (const auto& [key, value] : source.values)
            values.set(key, support::JSONValue(static_cast<long long>(value)));
        support::JSONObject one;
        one.set("model", support::JSONValue(source.model));
        one.set("values", support::JSONValue(std::move(values)));
        all.set(name, support::JSONValue(std::move(one)));
    }
    return quendalkit::ShareDigest::of(support::JSONValue(std::move(all)));
}

// Seventeen significant digits tell any two different doubles apart, so two nearby times never
// share a cache key. 0.1 comes out as 0.10000000000000001.
std::string vennickDecimal(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

} // namespace

// ---- Takes ----

bool VennickController::record(TakeRecord take) {
    // Copied first, because take may be moved into the list before the note is dropped.
    const std::optional<support::UUID> recipe = take.recipeID;
    auto copy = state.get();
    // Milestones are prepared while copy.takes is still without this take; recordTake then adds
    // it.
    if (!copy.milestones) copy.prepareMilestones();
    copy.milestones->recordTake(take.title, take.recipeID.has_value());
    if (auto i = vennickTakeIndex(copy, take.vennickId)) {
        // Taking the same vennick again updates its one record instead of adding a second.
        TakeRecord& stored = copy.takes[*i];
        const auto ids = recipeIDs();
        // A link to a recipe that still exists is kept; the new recipe takes its place only when
        // the stored one is missing or no longer in the store.
        if (!stored.recipeID || !ids.contains(*stored.recipeID)) stored.recipeID = take.recipeID;
        // The fields for putting back change together or not at all. A take that brings no earlier
        // settings leaves those of the previous take usable.
        if (!take.before.empty()) {
            stored.before = take.before;
            stored.beforeParts = take.beforeParts;
            stored.activeBefore = take.activeBefore;
            stored.presetName = take.presetName;
            stored.presetDisplay = take.presetDisplay;
            stored.presetID = take.presetID;
        }
        stored.title = take.title;
        // The version never goes down here: a stored 3 and a take of version 2 leave 3.
        stored.version = std::max(stored.version, take.version);
    } else {
        copy.takes.push_back(std::move(take));
    }
    // The record names its recipe now: the note of the take on its way goes in the same write.
    if (recipe) VennickState::dropPending(copy.pendingTakes, *recipe);
    // The result tells the caller whether the record was written; the milestone and the activity
    // note follow either way.
    const bool written = commit(std::move(copy));
    presentNextMilestone();
    noteActive();
    return written;
}

void VennickController::updateVersion(const std::string& vennickId, std::int64_t version) {
    auto copy = state.get();
    // Unlike record(), this stores the version as given, even a lower one.
    if (auto i = vennickTakeIndex(copy, vennickId)) copy.takes[*i].version = version;
    commit(std::move(copy));
}

// Undoes a take in two steps: the settings or the recipe through undoWithPreset, then the record.
// A refusal in the first step leaves the record as it was, so the put-back can be tried again.
bool VennickController::putBackWhole(const TakenWhole& taken, const std::function<void()>& beforeRestore) {
    quendalkit::RecipeStore* store = services_.recipes;
    // The take's monitor preset goes with it, unless something of the person's names it.
    bool presetGone = true;
    const bool undone = undoWithPreset(
        taken.preset,
        [&] {
            // With settings to restore, the store puts back the earlier ones. Otherwise just the
            // taken recipe is removed, and one that is already gone counts as done.
            if (taken.restoreSettings)
                return store->restoreBeforeTake(taken.before, taken.recipeID, beforeRestore, taken.activeBefore);
            if (taken.recipeID && store->recipe(*taken.recipeID)) return store->removeTaken(*taken.recipeID);
            return true;
        },
        &presetGone);
    if (!undone) return false;
    if (taken.vennickId) {
        auto copy = state.get();
        // The record may have been linked to another recipe since; its data for putting back is
        // then not this take's to clear.
        if (auto i = vennickTakeIndex(copy, *taken.vennickId); i && copy.takes[*i].recipeID == taken.recipeID) {
            TakeRecord& r = copy.takes[*i];
            // The record itself stays in the list. Emptying these fields means that there is
            // nothing left to put back from it.
            r.before.clear();
            r.recipeID.reset();
            r.activeBefore.reset();
            // A preset that could not be removed stays named, so that the next launch removes it.
            if (presetGone) {
                r.presetName.reset();
                r.presetDisplay.reset();
                r.presetID.reset();
            }
            commit(std::move(copy));
        }
    }
    return true;
}

void VennickController::takeBackWhenWritable(std::function<bool()> takeBack) {
    // An empty function is not queued, since calling one throws.
    if (takeBack) takeBacks_.push_back(std::move(takeBack));
}

void VennickController::retryTakeBacks() {
    // Each runs once per retry, in the order the takes were refused; one that lands goes.
    auto waiting = std::exchange(takeBacks_, {});
    // The queue was emptied first, so a callback that queues another one does not change the
    // vector being walked. If the second of three succeeds, the first and third wait again in that
    // order.
    for (auto& takeBack : waiting)
        if (!takeBack()) takeBacks_.push_back(std::move(takeBack));
}

bool VennickController::removeTakenPreset(const PlacedDisplayPreset& preset) {
    return takeHooks().removeSharedPreset(preset);
}

// Writes down an id before the work it stands for, so that a later launch can find work that was
// cut short. The member pointer chooses between the preset list and the take list.
bool VennickController::holdPending(std::optional<std::vector<support::UUID>> VennickState::*list,
                                    const support::UUID& id) {
    const auto& held = state.get().*list;
    // An id already noted is a success and costs no write.
    if (held && std::find(held->begin(), held->end(), id) != held->end()) return true;
    auto copy = state.get();
    VennickState::holdPending(copy.*list, id);
    if (commit(std::move(copy))) return true;
    // The note did not get written, so it is taken out again, and the caller is told not to go on.
    releasePending(list, id);
    return false;
}

void VennickController::releasePending(std::optional<std::vector<support::UUID>> VennickState::*list,
                                       const support::UUID& id) {
    // With no list there is nothing to drop, and no write is made.
    if (!(state.get().*list)) return;
    auto copy = state.get();
    VennickState::dropPending(copy.*list, id);
    commit(std::move(copy));
}

bool VennickController::holdPreset(const support::UUID& id) { return holdPending(&VennickState::pendingPresets, id); }

void VennickController::releasePreset(const support::UUID& id) { releasePending(&VennickState::pendingPresets, id); }

// Notes a recipe whose take has no record yet. The note ends in record(), in releaseTake(), or in
// clearLeftTakes() at a later launch.
bool VennickController::holdTake(const support::UUID& recipe) {
    return holdPending(&VennickState::pendingTakes, recipe);
}

void VennickController::releaseTake(const support::UUID& recipe) {
    releasePending(&VennickState::pendingTakes, recipe);
}

std::optional<std::string> VennickController::addHeldPreset(const std::string& name, const std::string& displayKey,
                                                            const std::map<std::string, std::int64_t>& values,
                                                            const support::UUID& id, bool& refused) {
    // Both failures return nothing, and this flag tells them apart: true means that the note could
    // not be written and the preset was never tried.
    refused = false;
    // Noted before presets.json is written: a kill before the recipe names it leaves it to the
    // next launch to remove.
    if (!holdPreset(id)) {
        refused = true;
        return std::nullopt;
    }
    auto stored = takeHooks().addSharedPreset(name, displayKey, values, id);
    // Nothing was stored, so there is nothing to clean up later. After a success the note stays
    // until the caller releases it.
    if (!stored) releasePreset(id);
    return stored;
}

// The adder keeps a reference to refused, so it must not be called after that variable has gone.
// Each call resets the flag, which therefore speaks of the latest call.
AddSharedPreset VennickController::heldPresetAdder(bool& refused) {
    return [self = shared_from_this(), &refused](const std::string& name, const std::string& displayKey,
                                                 const std::map<std::string, std::int64_t>& values,
                                                 const support::UUID& id) {
        return self->addHeldPreset(name, displayKey, values, id, refused);
    };
}

void VennickController::dropHeldPreset(const PlacedDisplayPreset& preset) {
    // The note goes only after the preset has been removed; otherwise it stays for
    // clearLeftPresets() to settle.
    if (removeTakenPreset(preset) && preset.id) releasePreset(*preset.id);
}

// The order is hold, undo, remove, release. An interruption after the hold leaves a note that the
// next launch can act on.
bool VennickController::undoWithPreset(const std::optional<PlacedDisplayPreset>& preset,
                                       const std::function<bool()>& undo, bool* gone) {
    // With no preset there is nothing that could be left over, so the answer starts as true.
    if (gone) *gone = true;
    const std::optional<support::UUID> held = preset ? preset->id : std::nullopt;
    // Refused before anything is undone: without the note, an interruption could leave a preset
    // that nothing remembers.
    if (held && !holdPreset(*held)) return false;
    if (!undo()) {
        // The undo failed, so the preset still belongs to the take and the note is withdrawn.
        if (held) releasePreset(*held);
        return false;
    }
    if (!preset) return true;
    // A preset that could not be removed stays held, so that the next launch removes it.
    const bool settled = displayPresetInUse(preset->name) || removeTakenPreset(*preset);
    if (gone) *gone = settled;
    if (settled && held) releasePreset(*held);
    // True even if the preset could not be removed: the undo itself worked, and gone reports the
    // rest.
    return true;
}

void VennickController::clearLeftTakes() {
    quendalkit::RecipeStore* store = recipeStore();
    const auto& held = state.get().pendingTakes;
    // Without the recipes as the file holds them nothing can be proved: the notes stay.
    if (!held || !store || !store->loadOutcome().allowsWrites()) return;
    const auto ids = recipeIDs();
    // Notes are dropped from a copy, so the list being walked does not change underneath the loop.
    auto copy = state.get();
    bool changed = false;
    for (const auto& id : *held) {
        // A take that ended between its recipe and its record: the recipe goes (the preset it
        // names is then named by nothing, and goes with the presets left on the way). One that
        // is active was applied, and stays.
        const bool stray = ids.contains(id) && !copy.takeForRecipe(id) && store->activeID() != id;
        // A recipe the store will not remove keeps its note for another try. Notes that are not
        // stray are dropped: the recipe is gone, has its record, or is active.
        if (stray && !store->removeTaken(id)) continue;
        VennickState::dropPending(copy.pendingTakes, id);
        changed = true;
    }
    if (changed) commit(std::move(copy));
}

void VennickController::clearLeftPresets() {
    // This goes first because a stray recipe still names its preset, which would then count as in
    // use below.
    clearLeftTakes();
    // Without the list nothing can be proved: everything stays for a later launch.
    const auto listed = takeHooks().sharedPresets();
    if (!listed) return;
    // Presets without an id are left out, since notes and records are matched by id.
    std::map<support::UUID, PlacedDisplayPreset> byID;
    for (const auto& p : *listed)
        if (p.id) byID.emplace(*p.id, p);
    // The three outcomes: gone is no longer in the list, named is still used by something, stays
    // is a removal that failed.
    enum class Left { gone, named, stays };
    // Checks for use before removing, so a preset that a recipe or the library names is never
    // removed here.
    const auto settle = [&](const support::UUID& id) {
        auto it = byID.find(id);
        if (it == byID.end()) return Left::gone;
        if (displayPresetInUse(it->second.name)) return Left::named;
        if (!removeTakenPreset(it->second)) return Left::stays;
        // Erased from the map so that a record naming the same id later in this run also gets
        // gone.
        byID.erase(it);
        return Left::gone;
    };
    auto copy = state.get();
    bool changed = false;
    // A take, put-back or switched-on line that ended on the way: its preset goes unless it
    // landed where something names it.
    if (copy.pendingPresets) {
        // Both gone and named settle a note; stays alone keeps it. Of three notes, one removed,
        // one named and one failed, the last remains, and 1 against 3 marks the change.
        std::vector<support::UUID> still;
        for (const auto& id : *copy.pendingPresets)
            if (settle(id) == Left::stays) still.push_back(id);
        changed = still.size() != copy.pendingPresets->size();
        if (still.empty()) copy.pendingPresets.reset();
        else copy.pendingPresets = std::move(still);
    }
    // A record whose recipe is gone: its preset goes unless something else names it, and the
    // record forgets it once it is gone.
    const auto ids = recipeIDs();
    for (auto& r : copy.takes) {
        // Records without a preset id, and those whose recipe still exists, have nothing to
        // settle.
        if (!r.presetID || (r.recipeID && ids.contains(*r.recipeID))) continue;
        // A preset that is still named, or could not be removed, stays in the record to be looked
        // at again at a later run.
        if (settle(*r.presetID) != Left::gone) continue;
        r.presetName.reset();
        r.presetDisplay.reset();
        r.presetID.reset();
        changed = true;
    }
    // All changes go in one write, and a run that settled nothing writes nothing.
    if (changed) commit(std::move(copy));
}

// Looks by name, not by id, because that is how a display part refers to its preset: through the
// string under its preset key.
bool VennickController::displayPresetInUse(const std::string& name) const {
    // Data that does not parse, is no object or holds no such string counts as not naming the
    // preset.
    const auto names = [&](const support::Data& data) {
        const auto tree = support::json::parse(data.bytes);
        const auto* o = tree ? tree->object() : nullptr;
        const auto* preset = o ? o->find("preset") : nullptr;
        return preset && preset->string() && *preset->string() == name;
    };
    const auto namedIn = [&](const quendalkit::PartMap& parts) {
        auto it = parts.find("display");
        return it != parts.end() && names(it->second);
    };
    // Every version of a recipe counts: going back to one needs its preset.
    for (const auto& r : services_.recipes->recipes())
        if (namedIn(r.sections) || (r.previous && namedIn(r.previous->sections)) ||
            (r.authorsOriginal && namedIn(r.authorsOriginal->fittedSections)))
            return true;
    // Copies in the preset library count as well as recipes. A missing library is simply passed
    // over.
    if (quendalkit::PresetLibrary* library = takeHooks().presets())
        for (const auto& copy : library->presets("display"))
            if (names(copy.data)) return true;
    return false;
}

bool VennickController::putBack(const TakeRecord& take) {
    TakenWhole taken{take.before, take.recipeID, take.activeBefore, std::nullopt, take.vennickId, true};
    // Name and display are both needed to find the preset; the id may be missing, and
    // undoWithPreset() then works without a note.
    if (take.presetName && take.presetDisplay)
        taken.preset = PlacedDisplayPreset{*take.presetName, *take.presetDisplay, take.presetID};
    if (!putBackWhole(taken)) return false;
    services_.recipes->setNotice("Put back: " + support::unicode::isolated(take.title) + " is off this Mac.");
    return true;
}

// ---- Kept answers ----

runtime::Task<> VennickController::answerKeeps() {
    // Decides which takes have an answer due, saves that, then sends the answers one at a time and
    // settles each as its reply arrives.
    auto self = shared_from_this();
    noteActive();
    auto copy = state.get();
    // due() changes the takes in place, so their earlier verdicts are kept for the case where
    // nothing may be sent.
    const auto before = copy.takes;
    auto answers = tracker_.due(copy.takes, recipeIDs());
    if (!quendalkit::counted(copy.count)) {
        // This Mac may not tell the shelf what was kept: nothing is sent and nothing decided
        // now; windows that passed still lapse.
        for (std::size_t i = 0; i < copy.takes.size() && i < before.size(); ++i)
            if (copy.takes[i].takeToken) copy.takes[i].verdict = before[i].verdict;
        answers.clear();
    }
    // The decisions are saved before the first request, so they are not lost if sending is
    // interrupted.
    commit(std::move(copy));
    for (const auto& answer : answers) {
        std::optional<ShelfFailure> error;
        try {
            co_await client_.kept(answer.takeToken, answer.kept);
        } catch (const ShelfFailure& f) {
            // A failure is handed to the tracker with its take and does not stop the answers after
            // it.
            error = f;
        } catch (const runtime::CancelledError&) {
            // Cancellation leaves the loop at once; this answer and those after it are not settled
            // in this run.
            throw;
        } catch (...) {
            error = ShelfFailure::offline(client_.transport()->host());
        }
        // The state is read afresh after the wait. Writing back the copy made before it would undo
        // whatever changed in between.
        auto now = state.get();
        tracker_.settle(answer.vennickId, error, now.takes);
        commit(std::move(now));
    }
}

// ---- Notices ----

runtime::Task<> VennickController::refreshNotices() {
    auto self = shared_from_this();
    std::vector<ShelfNotice> fetched;
    try {
        fetched = co_await withPass<std::vector<ShelfNotice>>(
            [](quendalkit::ShelfClient c, std::string pass) { return c.notices(std::move(pass)); });
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (...) {
        // Notices are fetched in the background, so a failure leaves the ones already held and
        // shows nothing.
        co_return;
    }
    auto copy = state.get();
    quendalkit::NoticeBox::merge(fetched, copy.notices, now());
    commit(std::move(copy));
    // Done after the commit, because it reads the notices from the state and not from the copy.
    recomputeNotices();
}

void VennickController::recomputeNotices() {
    // What is visible depends on the notices, the takes and the recipes together, so a change to
    // any of them calls for this again.
    notices.set(quendalkit::NoticeBox::visible(state.get().notices, state.get().takes, recipeIDs()));
}

runtime::Task<> VennickController::seeUpdate(ShelfNotice notice) {
    auto self = shared_from_this();
    const TakeRecord* record = state.get().take(notice.vennickId);
    // An update needs the taken recipe to be there still. If it has gone, the notice has nothing
    // to act on and is dismissed below.
    if (record && record->recipeID && recipeIDs().contains(*record->recipeID)) {
        auto session = std::make_shared<TakeSession>(weak_from_this(), *record, notice);
        // Published before it loads, as with a card opened from the shelf, so the page can show
        // the take while it is being fetched.
        take.set(session);
        services_.showVenue();
        route.set(Route::shelf);
        co_await session->load();
        co_return;
    }
    auto copy = state.get();
    quendalkit::NoticeBox::dismiss(notice.id, copy.notices);
    commit(std::move(copy));
    recomputeNotices();
}

bool VennickController::canPutBack(const ShelfNotice& notice) const {
    return quendalkit::NoticeBox::canPutBack(notice, state.get().takes, recipeIDs());
}

void VennickController::putBack(const ShelfNotice& notice) {
    const TakeRecord* record = state.get().take(notice.vennickId);
    if (!record) return;
    // record points into the state, which the put-back replaces when it commits, so the work is
    // done from a copy.
    const TakeRecord copyOfRecord = *record;
    if (!putBack(copyOfRecord)) {
        // Said on the notice where it was pressed: the store's own refusal.
        putBackProblem.set(PutBackProblem{notice.id, std::string(quendalkit::RecipeStore::kRefusedToReplace)});
        return;
    }
    // A success clears the message left by an earlier refusal.
    putBackProblem.set(std::nullopt);
    // Taken after the put-back, which has changed the record; an earlier copy would bring the old
    // fields back.
    auto copy = state.get();
    quendalkit::NoticeBox::dismiss(notice.id, copy.notices);
    commit(std::move(copy));
    recomputeNotices();
}

// ---- Own shared setups ----

runtime::Task<> VennickController::refreshMine() {
    // Asks the venue for the user's own setups, then brings the local records into line with the
    // answer and settles pending shares against it.
    auto self = shared_from_this();
    mineLoading.set(true);
    mineFailure.set(std::nullopt);
    // Pending shares whose send had ended before the venue was asked: the answer knows them if
    // the venue took them.
    std::set<support::UUID> settling;
    // Taken before the request. With share A ended and share B still being sent, only A is
    // settled: B may be missing from the answer and still arrive.
    for (const auto& p : state.get().pendingShares.value_or(std::vector<quendalkit::PendingShare>{}))
        if (!sharesInFlight_.contains(p.id)) settling.insert(p.id);
    std::optional<quendalkit::ShelfMine> answer;
    try {
        answer = co_await withPass<quendalkit::ShelfMine>(
            [](quendalkit::ShelfClient c, std::string pass) { return c.mine(std::move(pass)); });
    } catch (const ShelfFailure& f) {
        mineFailure.set(f);
    } catch (const runtime::CancelledError&) {
        mineLoading.set(false);
        throw;
    } catch (...) {
        mineFailure.set(ShelfFailure::offline(client_.transport()->host()));
    }
    // Without an answer nothing is known about the pending shares, so their notes stay for the
    // next refresh.
    if (!answer) {
        mineLoading.set(false);
        co_return;
    }
    mine.set(*answer);
    auto copy = state.get();
    if (!copy.milestones) copy.prepareMilestones();
    copy.milestones->observeCook(answer->cook, static_cast<std::int64_t>(answer->vennick.size()));
    // An answer without a cook leaves the saved handle and reason alone. With one, a missing
    // sharingClosed means that sharing is open, and the saved reason is cleared.
    if (answer->cook) {
        copy.handle = answer->cook->handle;
        if (answer->cook->sharingClosed) copy.sharingClosedReason = answer->cook->sharingClosed->reason;
        else copy.sharingClosedReason.reset();
    }
    for (const auto& card : answer->vennick) {
        auto it = std::find_if(copy.shared.begin(), copy.shared.end(),
                               [&](const quendalkit::SharedRecord& s) { return s.vennickId == card.id; });
        if (it != copy.shared.end()) {
            // For a setup already known, the venue decides state, version and title. The recipe
            // link and digest stay as this Mac recorded them.
            if (card.state) it->state = *card.state;
            it->version = card.version;
            it->title = card.title;
            continue;
        }
        // A setup this Mac has no record of gets one from the card alone. With no recipe and an
        // empty digest, isNewerThanShared() answers false for it.
        quendalkit::SharedRecord added;
        added.vennickId = card.id;
        added.title = card.title;
        added.state = card.state.value_or("public");
        added.version = card.version;
        added.parts = card.parts;
        // A date that cannot be parsed falls back to the present time.
        added.sharedAt = quendalkit::ShelfDates::parse(card.updatedAt).value_or(now());
        // A share this Mac sent without recording its answer: linked to its recipe again.
        if (const auto* sent = pendingShareFor(copy, card, settling)) {
            added.recipeID = sent->recipeID;
            added.parts = sent->parts;
            added.digest = sent->digest;
            added.sharedAt = sent->heldAt;
            // sent points into the list that dropPendingShare() is about to change, so everything
            // needed from it is copied before that.
            const support::UUID id = sent->id;
            // Removed from the set so that a second card with the same title, line and parts
            // cannot claim the same share.
            settling.erase(id);
            copy.dropPendingShare(id);
        }
        copy.shared.push_back(std::move(added));
    }
    // The rest never reached the venue.
    for (const auto& id : settling) copy.dropPendingShare(id);
    commit(std::move(copy));
    presentNextMilestone();
    mineLoading.set(false);
}

const quendalkit::PendingShare* VennickController::pendingShareFor(const VennickState& s,
                                                                   const quendalkit::ShelfCard& card,
                                                                   const std::set<support::UUID>& settling) {
    if (!s.pendingShares) return nullptr;
    // Title, line and parts must all match, and the first match wins. The pointer is good only
    // while the list in s is unchanged.
    for (const auto& p : *s.pendingShares)
        if (settling.contains(p.id) && p.title == card.title && p.line == card.line && p.parts == card.parts) return &p;
    return nullptr;
}

std::optional<support::UUID> VennickController::holdShare(quendalkit::PendingShare share) {
    // The id and time are set here, whatever the caller filled in.
    share.id = support::UUID::random();
    share.heldAt = now();
    auto copy = state.get();
    auto held = copy.pendingShares.value_or(std::vector<quendalkit::PendingShare>{});
    held.push_back(share);
    copy.pendingShares = std::move(held);
    const auto earlier = state.get();
    if (!commit(std::move(copy))) {
        // If the note cannot be written the state goes back to what it was, and no id is returned,
        // so the caller has nothing to send under.
        state.set(earlier);
        return std::nullopt;
    }
    // From here until endShare(), refreshMine() leaves this note alone.
    sharesInFlight_.insert(share.id);
    return share.id;
}

void VennickController::endShare(const support::UUID& id, bool answered) {
    sharesInFlight_.erase(id);
    // Without an answer it is unknown whether the venue took the share. The note stays, and as the
    // share is no longer in flight the next refresh settles it.
    if (!answered) return;
    const auto& held = state.get().pendingShares;
    // A refresh may already have settled the note; then there is nothing to write.
    if (!held || std::none_of(held->begin(), held->end(), [&](const auto& p) { return p.id == id; })) return;
    auto copy = state.get();
    copy.dropPendingShare(id);
    commit(std::move(copy));
}

std::optional<std::string> VennickController::handle() const {
    // The saved handle comes first, and the last answer from the venue fills in when none was
    // saved.
    if (state.get().handle) return state.get().handle;
    if (mine.get() && mine.get()->cook) return mine.get()->cook->handle;
    return std::nullopt;
}

std::optional<std::string> VennickController::sharingClosedReason() const {
    // The other way round from handle(): the venue's latest answer comes before the saved reason,
    // which serves when that answer gives none.
    if (mine.get() && mine.get()->cook && mine.get()->cook->sharingClosed)
        return mine.get()->cook->sharingClosed->reason;
    return state.get().sharingClosedReason;
}

void VennickController::rememberHandle(std::string h) {
    auto copy = state.get();
    copy.handle = std::move(h);
    commit(std::move(copy));
}

// Exports the recipe again with the parts that were shared and compares digests. False means
// unchanged or not comparable: no recipe link, no digest, or taken off the shelf.
bool VennickController::isNewerThanShared(const quendalkit::SharedRecord& record) {
    if (!record.recipeID || record.state == "removed" || record.digest.empty()) return false;
    auto recipe = services_.recipes->recipe(*record.recipeID);
    if (!recipe) return false;
    const auto display = displaySources();
    // The display presets are part of what an export reads: a changed preset is a new key.
    const std::string key = record.vennickId + "|" + vennickDecimal(recipe->updatedAt.unix()) + "|" + record.digest +
                            "|" + vennickDisplayFingerprint(display);
    // The export is saved for each key. An edited recipe has a new time and so a new key, which
    // means that an old result is never taken for the new content.
    if (auto hit = dirtyCache_.find(key); hit != dirtyCache_.end()) return hit->second;
    auto result = quendalkit::SharedSetupExport::exportRecipe(
        record.title, "A shared setup.", *recipe, std::set<std::string>(record.parts.begin(), record.parts.end()),
        display, false);
    // An export that yields no setup counts as not newer, since there would be nothing to send.
    const bool newer = result.setup && quendalkit::ShareDigest::of(*result.setup) != record.digest;
    dirtyCache_[key] = newer;
    return newer;
}

runtime::Task<> VennickController::takeDown(std::string vennickId) {
    auto self = shared_from_this();
    // Named first: g++ 12 destroys a capturing temporary of a co_await expression twice.
    quendalkit::PassBody<void> call = [vennickId](quendalkit::ShelfClient c, std::string pass) {
        return c.takedown(std::move(pass), vennickId);
    };
    // A failure is thrown on to the caller before anything local changes, so the record still
    // shows the setup as shared.
    co_await withPass<void>(std::move(call));
    auto copy = state.get();
    for (auto& s : copy.shared)
        if (s.vennickId == vennickId) {
            s.state = "removed";
            break;
        }
    commit(std::move(copy));
    // It is off the shelf now: the shelf as shown drops it at once rather than at its next load.
    auto shown = cards.get();
    // The cards are published again only if one was removed, which spares the page a needless
    // change.
    if (std::erase_if(shown, [&](const quendalkit::ShelfCard& card) { return card.id == vennickId; }) > 0)
        cards.set(std::move(shown));
    // Last, so that the venue's own answer has the final word on the records.
    co_await refreshMine();
}

quendalkit::ReceiverEnvironment VennickController::receiverEnvironment() const {
    quendalkit::ReceiverEnvironment mac = services_.mac();
    // Major and minor only: 14.5.1 is 14.5.
    const std::string& v = mac.macOS;
    // In 14.5.1 the dots are at 2 and 4, so the first four characters are kept. 14.5 and 14 have
    // no second dot and stay whole.
    if (auto first = v.find('.'); first != std::string::npos)
        if (auto second = v.find('.', first + 1); second != std::string::npos) mac.macOS = v.substr(0, second);
    return mac;
}

std::map<std::string, quendalkit::SharedDisplaySource> VennickController::displaySources() const {
    std::map<std::string, quendalkit::SharedDisplaySource> out;
    for (const auto& p : services_.displayPresets())
        out.try_emplace(p.name, quendalkit::SharedDisplaySource{p.productName, p.values});
    return out;
}

} // namespace vennickapp
