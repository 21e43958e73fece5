/*
 * Carries one take of a shared setup from its source (a shelf card, a file or an update) to the
 * saved result. load fetches and checks the document, prepare resets the person's choices and
 * plans the fit, and each later change of gear, settings or switches goes through replan, which
 * keeps plan and changes in step. requestApply leads to commit by way of gate, which may first
 * stop for the count question. commit checks locally, tells the venue, and only then writes. The
 * stage value drives what is shown, and busy keeps a second commit out.
 */
#include "Quendal/Vennick/TakeSession.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <utility>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/URLParts.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "Runtime/Runtime.h"

namespace vennickapp {

using quendalkit::CountChoice;
using quendalkit::FitPlan;
using quendalkit::SharedSetup;
using quendalkit::ShelfCard;
using quendalkit::ShelfFailure;

namespace {

// Percent-encodes everything but the unreserved characters of a URL, so "&", "#", "+", spaces
// and line breaks stay inside one query value.
std::string takeQueryValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // Read as unsigned char so that bytes above 0x7F give an index from 0 to 15 in the table. "&"
    // is 0x26 and becomes "%26"; a UTF-8 "é" is two bytes and becomes "%C3%A9".
    for (unsigned char ch : text) {
        const bool unreserved = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
                                ch == '-' || ch == '.' || ch == '_' || ch == '~';
        if (unreserved) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += hex[ch >> 4];
            out += hex[ch & 0xF];
        }
    }
    return out;
}

// The parts of the setup with a line that goes on, in the setup's order.
std::vector<std::string> partsGoingOn(const SharedSetup& taking, const FitPlan& planned) {
    // A part whose lines are all off, or that has no line in the plan, is left out.
    std::vector<std::string> parts;
    for (const auto& part : taking.parts)
        if (std::any_of(planned.lines.begin(), planned.lines.end(),
                        [&](const quendalkit::SetupLine& l) { return l.part == part && !l.state.isOff(); }))
            parts.push_back(part);
    return parts;
}

} // namespace

// Runs one commit; the task's frame holds the session.
runtime::Task<> TakeSession::runCommit(std::shared_ptr<TakeSession> session) { co_await session->commit(); }

// The counter goes up even when the text is the same as before, so each failure gets a key of its
// own and is revealed again. The message is set before the reveal asks for it.
void TakeSession::fail(std::string text) {
    message.set(std::move(text));
    failures.set(failures.get() + 1);
    if (auto c = controller_.lock()) c->takeHooks().reveal(messageKey(failures.get()));
}

// Clears the store's notice only when its wording is a put-back message for this setup's title;
// other notices stay. The title is wrapped with isolated() first because the comparison is on the
// exact text.
void TakeSession::forgetPutBackNotice() {
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    if (!store || !store->notice()) return;
    const std::string& shown = *store->notice();
    const std::string name = support::unicode::isolated(title());
    if (shown.starts_with("Put everything back. “" + name) || shown == "Put back: " + name + " is off this Mac.")
        store->setNotice(std::nullopt);
}

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, ShelfCard card)
    : controller_(std::move(controller)), source_(FromCard{std::move(card)}) {}

// A file brings its setup along, so there is nothing to fetch; prepare still has to run before
// there is a plan.
TakeSession::TakeSession(std::weak_ptr<VennickController> controller, SharedSetup file,
                         std::optional<std::string> madeBy, std::string name)
    : controller_(std::move(controller)), source_(FromFile{std::move(name), std::move(madeBy)}) {
    setup.set(std::move(file));
}

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, quendalkit::TakeRecord updating,
                         quendalkit::ShelfNotice notice)
    : controller_(std::move(controller)), source_(Updating{std::move(updating), std::move(notice)}) {}

quendalkit::ReceiverEnvironment TakeSession::placeholderEnvironment() {
    quendalkit::ReceiverEnvironment env;
    env.macOS = "14.0";
    return env;
}

// ---- Views of the session ----

std::optional<ShelfCard> TakeSession::card() const {
    // The freshest card wins: the refreshed own listing, then the fetched item, then the card the
    // session was opened with. An update has no card until its item has loaded, and a file has
    // none here unless ownCard is set.
    if (isOwn && ownCard.get()) return ownCard.get();
    if (const auto* shelf = std::get_if<FromCard>(&source_)) return item.get() ? item.get()->card : shelf->card;
    if (std::holds_alternative<Updating>(source_) && item.get()) return item.get()->card;
    return std::nullopt;
}

runtime::Task<> TakeSession::refreshOwnCard() {
    // Keeps the session alive across the await below.
    auto self = shared_from_this();
    auto c = controller();
    // Taken before the await, so the search uses the id that was shown when the refresh began. If
    // the list has no such id, ownCard keeps its old value.
    const auto shown = card();
    if (!isOwn || !c || !shown) co_return;
    co_await c->refreshMine();
    if (!c->mine.get()) co_return;
    for (const auto& listed : c->mine.get()->vennick)
        if (listed.id == shown->id) ownCard.set(listed);
}

// A loaded setup's own title replaces the one from the source, so the title can change once load
// is done.
std::string TakeSession::title() const {
    if (setup.get()) return setup.get()->title;
    if (const auto* shelf = std::get_if<FromCard>(&source_)) return shelf->card.title;
    if (const auto* file = std::get_if<FromFile>(&source_)) return file->name;
    return std::get<Updating>(source_).record.title;
}

std::optional<std::string> TakeSession::updateNote() const {
    const auto* update = std::get_if<Updating>(&source_);
    if (!update || update->notice.note.empty()) return std::nullopt;
    return update->notice.note;
}

// Someone else's setup passes without a check. An own one needs a card with a known state that is
// public, so a missing card means no.
bool TakeSession::canTake() const {
    if (!isOwn) return true;
    const auto c = card();
    return c && c->state && c->shelfState() == quendalkit::ShelfState::public_;
}

// Built anew from the current plan on each call, so it follows the switches without being stored.
// A caller that needs several answers should keep the result.
std::optional<quendalkit::ReviewGrouping> TakeSession::grouping() const {
    if (!plan.get()) return std::nullopt;
    return quendalkit::ReviewGrouping(*plan.get(),
                                      setup.get() ? setup.get()->gear : std::vector<quendalkit::SharedGear>{});
}

std::vector<quendalkit::RequirementRow> TakeSession::requirements() const {
    if (!setup.get()) return {};
    return quendalkit::Requirements::rows(setup.get()->requirements, env.get());
}

// Call this only from inside a catch block: the bare throw picks up the exception being handled,
// and with none active the program terminates. Cancellation is thrown on to the caller instead of
// becoming a message, and anything unknown reads as being offline.
std::string TakeSession::venueFailureText() const {
    try {
        throw;
    } catch (const ShelfFailure& f) {
        return f.message();
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (...) {
        return offlineText();
    }
}

std::string TakeSession::offlineText() const {
    auto c = controller_.lock();
    return ShelfFailure::offline(c ? c->client().transport()->host() : std::string()).message();
}

std::string TakeSession::madeBy() const {
    if (const auto* shelf = std::get_if<FromCard>(&source_))
        return shelf->card.cook.handle.empty() ? std::string("the shelf") : shelf->card.cook.handle;
    if (const auto* update = std::get_if<Updating>(&source_))
        return update->record.handle.empty() ? std::string("the shelf") : update->record.handle;
    const auto& file = std::get<FromFile>(source_);
    return file.madeBy && !file.madeBy->empty() ? *file.madeBy : std::string("a file");
}

// An update falls back to its record because card() is empty before the item arrives, and load
// needs the id to fetch that item. A file gives nullopt, which is how load knows it has nothing to
// ask for.
std::optional<std::string> TakeSession::takeID() const {
    if (auto c = card()) return c->id;
    if (const auto* update = std::get_if<Updating>(&source_)) return update->record.vennickId;
    return std::nullopt;
}

std::set<std::string> TakeSession::switchedOn(const FitPlan& plan) {
    std::set<std::string> on;
    for (const auto& line : plan.lines)
        if (!line.state.isOff()) on.insert(line.id);
    return on;
}

// ---- Loading and planning ----

runtime::Task<> TakeSession::load() {
    auto self = shared_from_this();
    stage.set(Stage::loading());
    const auto id = takeID();
    if (!id) co_return; // a file is prepared when it is opened
    auto c = controller_.lock();
    if (!c) co_return;
    std::optional<quendalkit::ShelfItem> got;
    std::optional<std::string> failure;
    try {
        quendalkit::PassBody<quendalkit::ShelfItem> call =
            [id = *id](quendalkit::ShelfClient client, std::string pass) { return client.item(std::move(pass), id); };
        got = co_await c->withPass<quendalkit::ShelfItem>(std::move(call));
    } catch (...) {
        // The text is worked out here, while the exception is still active, and used after the
        // handler. A cancelled load leaves through this call.
        failure = venueFailureText();
    }
    if (failure) {
        stage.set(Stage::failed(*failure));
        co_return;
    }
    // The limits are checked on the raw document before it is decoded. Failing them and failing to
    // decode end in the same message, with item and setup left untouched.
    std::optional<SharedSetup> decoded;
    if (quendalkit::SharedSetupLimits::check(got->document).ok()) decoded = SharedSetup::fromJSON(got->document);
    if (!decoded) {
        stage.set(Stage::failed(std::string(breaksLimits)));
        co_return;
    }
    // item and setup must both be in place before prepare, since replan does nothing without a
    // setup.
    item.set(std::move(got));
    setup.set(std::move(decoded));
    prepare(std::nullopt);
}

// Starts the review from scratch: gear choices, switches and open groups from an earlier run are
// dropped. Use the refresh methods to change the environment without losing them.
void TakeSession::prepare(std::optional<quendalkit::ReceiverEnvironment> environment) {
    if (!environment) {
        auto c = controller_.lock();
        environment = c ? c->receiverEnvironment() : placeholderEnvironment();
    }
    env.set(std::move(*environment));
    settingsNote.set(std::nullopt);
    overrides.set({});
    switchedOff.set({});
    openGroups.set({});
    // Planning comes before the stage change, so the next stage opens with its plan ready. An
    // update skips the detail stage and opens at the review.
    replan();
    stage.set(std::holds_alternative<Updating>(source_) ? Stage::review() : Stage::detail());
}

// Says whether the environment may still move under the session. A running commit and the stages
// outside this list keep the environment they had.
bool TakeSession::followsGear() const {
    using K = Stage::Kind;
    const K k = stage.get().kind;
    return !busy.get() &&
           (k == K::detail || k == K::match || k == K::review || k == K::destination || k == K::partPicker);
}

bool TakeSession::refreshEnvironment(quendalkit::ReceiverEnvironment environment) {
    // Only gear is compared, although the whole environment is stored once it differs. The
    // person's overrides and switches survive, as replan reads them again.
    if (!followsGear() || environment.gear == env.get().gear) return false;
    env.set(std::move(environment));
    replan();
    return true;
}

// Counterpart of refreshEnvironment for sections, shown values and input sources. Gear is not
// compared here, so a change of gear alone returns false.
bool TakeSession::refreshSettings(quendalkit::ReceiverEnvironment environment) {
    if (!followsGear()) return false;
    const auto& now = env.get();
    if (environment.sections == now.sections && environment.displayValues == now.displayValues &&
        environment.currentInputSource == now.currentInputSource &&
        environment.enabledInputSources == now.enabledInputSources)
        return false;
    env.set(std::move(environment));
    replan();
    // Set after the new plan is in, so the note appears beside values that have already moved.
    settingsNote.set(std::string(settingsChanged));
    return true;
}

// The one place where plan and changes are written. Anything that alters env, overrides or
// switchedOff has to call it, or the review shows an outdated fit.
void TakeSession::replan() {
    if (!setup.get()) return;
    auto fresh = quendalkit::SharedSetupFit::plan(*setup.get(), env.get(), overrides.get(), switchedOff.get());
    // The differences are taken from the fresh plan before it is moved into place on the next
    // line.
    changes.set(quendalkit::SetupDiff::lineChanges(*setup.get(), fresh, env.get()));
    plan.set(std::move(fresh));
}

// Stores what is off, not what is on, so a line counts as on unless its id is in the set. All ids
// are applied before the single replan, so a group switch costs one plan, not one per line.
void TakeSession::toggle(const std::vector<std::string>& ids, bool on) {
    auto off = switchedOff.get();
    for (const auto& id : ids) {
        if (on) off.erase(id);
        else off.insert(id);
    }
    switchedOff.set(std::move(off));
    replan();
}

void TakeSession::toggle(const std::string& id, bool on) { toggle(std::vector<std::string>{id}, on); }

void TakeSession::toggleGroup(const std::string& id) {
    auto open = openGroups.get();
    // erase returns 0 for a group that was closed, and only then is the id inserted. No replan is
    // needed, as open groups do not affect the fit.
    if (!open.erase(id)) open.insert(id);
    openGroups.set(std::move(open));
}

void TakeSession::choose(std::int64_t authorIndex, const std::optional<quendalkit::DeviceSignature>& device) {
    auto chosen = overrides.get();
    // No device is stored as an explicit none, which differs from having no entry for this index.
    chosen[authorIndex] = device ? quendalkit::GearOverride::device(device->id()) : quendalkit::GearOverride::none();
    overrides.set(std::move(chosen));
    replan();
}

std::vector<quendalkit::DeviceSignature> TakeSession::candidates(const quendalkit::SharedGear& gear) const {
    // Both sides are normalized before comparing, so differently written roles can still match.
    // The order of the gear list is kept.
    const std::string role = quendalkit::ShelfRanking::normalizedRole(gear.role);
    std::vector<quendalkit::DeviceSignature> out;
    for (const auto& d : env.get().gear)
        if (quendalkit::ShelfRanking::normalizedRole(d.role.rawValue) == role) out.push_back(d);
    return out;
}

std::optional<std::string> TakeSession::pluginLink(std::string_view name, std::optional<std::string_view> root) {
    const std::string base(root.value_or(seams::AppInfo::pluginSearchURL));
    const auto parts = quendalkit::URLParts::parse(base);
    // Only a plain secure address takes the one query item.
    if (!parts || parts->scheme != std::optional<std::string>("https") || !parts->host || parts->host->empty() ||
        parts->query || parts->fragment || parts->user)
        return std::nullopt;
    std::string q(name);
    q += " audio unit plugin";
    // For the name "A&B" the ending is "?q=A%26B%20audio%20unit%20plugin"; unencoded, the "&"
    // would cut the query after "A".
    return base + "?q=" + takeQueryValue(q);
}

// ---- Taking ----

void TakeSession::requestApply() {
    auto c = controller_.lock();
    if (c) c->takeHooks().showWindow(seams::AppPage::vennick(), true);
    // Leftovers of an earlier try must go, because commit picks its branch by these two: a stale
    // part or destination would turn a whole take into a partial one.
    pendingPart.reset();
    destination.reset();
    if (std::holds_alternative<FromCard>(source_) && setup.get() &&
        quendalkit::sharedsection::onlyPart(setup.get()->parts)) {
        // A single shelf section stops here to get its recipe; neither the count question nor the
        // commit has begun.
        stage.set(Stage::destination());
        message.set(std::nullopt);
        return;
    }
    gate();
}

void TakeSession::gate() {
    message.set(std::nullopt);
    putBackNote.set(std::nullopt);
    // A file take tells the venue nothing, so the count question does not apply to it.
    if (!std::holds_alternative<FromFile>(source_)) {
        auto c = controller_.lock();
        if (c && c->state.get().count == CountChoice::unasked) {
            askCount.set(true);
            // The take pauses here, and answerCount picks it up by calling startCommit directly.
            return;
        }
    }
    startCommit();
}

void TakeSession::startCommit() {
    // The task holds the session while it runs; it is not kept.
    runtime::spawn(runtime::mainQueue(), runCommit(shared_from_this()));
}

// The answer is stored before the commit starts, because tellVenue reads it from the controller's
// state.
void TakeSession::answerCount(CountChoice choice) {
    if (auto c = controller_.lock()) {
        auto copy = c->state.get();
        copy.count = choice;
        // In force for this run even when vennick.json cannot be written.
        c->commit(std::move(copy));
    }
    askCount.set(false);
    startCommit();
}

runtime::Task<> TakeSession::commit() {
    auto self = shared_from_this();
    // Without a setup and a plan there is nothing to take, and while busy a second press is
    // dropped.
    if (!setup.get() || !plan.get() || busy.get()) co_return;
    // Set before the first await, so no other commit can pass the check above in between.
    busy.set(true);
    // Clears busy on every way out, including a cancellation thrown from tellVenue. It is declared
    // after self and so destroyed before it, which keeps the raw pointer valid.
    struct NotBusy {
        TakeSession* s;
        ~NotBusy() { s->busy.set(false); }
    } notBusy{this};

    auto c = controller_.lock();
    if (!c) co_return;
    std::optional<SectionTake> section;
    if (destination) section = sectionTake();
    // Local refusals come first, so the venue does not hear of a take that is already known to
    // fail.
    if (auto refusal = checkBeforeTake(section)) {
        fail(std::move(*refusal));
        co_return;
    }
    // Copies, because a switch flipped during the awaits below would replace the plan; what gets
    // applied is what was on when the commit began.
    const SharedSetup taking = *setup.get();
    const FitPlan planned = *plan.get();

    std::optional<std::string> part;
    if (pendingPart) part = pendingPart->part;
    else if (section) part = std::string(quendalkit::sharedsection::rawValue(section->part));
    // The venue is told before anything is written here. If that fails, the person returns to the
    // stage the take came from: the part picker, the destination or the review.
    auto told = co_await tellVenue(c, std::move(part));
    if (!told) {
        fail(std::move(told.error()));
        stage.set(pendingPart ? Stage::partPicker() : section ? Stage::destination() : Stage::review());
        co_return;
    }
    const std::optional<quendalkit::TakeReceipt> receipt = std::move(*told);

    if (section) {
        // The take is recorded only once the save has given back a name. On failure the message is
        // shown and the stage stays as it is.
        if (auto name = save(*section, *destination)) {
            recordWithoutRecipe(receipt);
            forgetPutBackNotice();
            savedSection.set(std::move(name));
            stage.set(Stage::done());
        } else {
            fail(std::string(couldNotSaveSection));
        }
        co_return;
    }
    if (pendingPart) {
        if (std::holds_alternative<Updating>(source_)) c->takeHooks().keepRestorePoint();
        // Copied because requestApply resets pendingPart, which could happen while takePart is
        // suspended.
        const PendingPart pending = *pendingPart;
        co_await takePart(pending.part, pending.tryNow, taking, planned, receipt);
        co_return;
    }

    const std::vector<std::string> parts = partsGoingOn(taking, planned);
    co_await cookIn(parts);
    const bool update = std::holds_alternative<Updating>(source_);
    // When no line can go on, a new take is only saved, so the current recipe's unsaved changes
    // need no flush. An update does not count as save-only.
    const bool saveOnly = !update && quendalkit::ReviewGrouping(planned, taking.gear).nothingCanGoOn();
    const auto& hooks = c->takeHooks();
    if (!saveOnly && !hooks.flushSaveBar()) {
        fail(std::string(couldNotSaveCurrent));
        stage.set(Stage::review());
        co_return;
    }
    // Kept after the flush, so pending edits are already stored, and before applyWhole starts to
    // replace the copy.
    if (update) hooks.keepRestorePoint();
    auto result = applyWhole(taking, planned, receipt, parts, saveOnly);
    if (!result) {
        stage.set(Stage::review());
        co_return;
    }
    forgetPutBackNotice();
    applied.set(std::move(result));
    stage.set(Stage::done());
    c->recomputeNotices();
}

// Returns the text of the refusal, or nullopt when the take may go on. It is not a pure check: for
// a section it also flushes the save bar, after the cheaper tests have passed.
std::optional<std::string> TakeSession::checkBeforeTake(const std::optional<SectionTake>& section) {
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    if (destination) {
        if (!section || !section->usable() || !store || !store->recipe(*destination))
            return std::string(chooseAvailableRecipe);
        if (!c->takeHooks().flushSaveBar()) return std::string(couldNotSaveBeforeSection);
    }
    if (!store) return std::string(couldNotSaveCurrent);
    // A recipe that could not be written would live only until quit, with vennick.json
    // pointing at it: stop before the venue hears of the take.
    if (!section && !pendingPart && !store->loadOutcome().allowsWrites())
        return quendalkit::describe(store->loadOutcome());
    return std::nullopt;
}

runtime::Task<std::expected<std::optional<quendalkit::TakeReceipt>, std::string>>
TakeSession::tellVenue(std::shared_ptr<VennickController> c, std::optional<std::string> part) {
    // An empty optional is success without a receipt; an error is carried as unexpected text.
    // Callers must keep the two apart.
    if (std::holds_alternative<FromFile>(source_)) co_return std::optional<quendalkit::TakeReceipt>();
    const std::string id = takeID().value_or(std::string());
    // Fixed before the await, so the call sends the answer that held when it was made.
    const bool counted = quendalkit::counted(c->state.get().count);
    std::optional<std::string> failure;
    try {
        quendalkit::PassBody<quendalkit::TakeReceipt> call = [id, counted, part](quendalkit::ShelfClient client,
                                                                                 std::string pass) {
            return client.take(std::move(pass), id, counted, part);
        };
        auto receipt = co_await c->withPass<quendalkit::TakeReceipt>(std::move(call));
        co_return std::optional<quendalkit::TakeReceipt>(std::move(receipt));
    } catch (...) {
        failure = venueFailureText();
    }
    co_return std::unexpected(std::move(*failure));
}

runtime::Task<> TakeSession::cookIn(std::vector<std::string> parts) {
    // The stage is set last, so its view does not open with the parts and progress of an earlier
    // run.
    cookinParts.set(parts);
    cookinDone.set(0);
    stage.set(Stage::cookin());
    for (double beat : quendalkit::CookinBeats::beats(static_cast<std::int64_t>(parts.size()))) {
        try {
            co_await runtime::sleepFor(runtime::seconds(beat));
        } catch (const runtime::CancelledError&) {
            // An interrupted beat counts as played: the take goes on.
        }
        // Goes up once per beat, cancelled or not: three beats leave it at 3.
        cookinDone.set(cookinDone.get() + 1);
    }
}

quendalkit::TakeRecord TakeSession::recordOf(const ShelfCard& card, quendalkit::Date takenAt,
                                             const std::optional<quendalkit::TakeReceipt>& receipt) {
    quendalkit::TakeRecord r;
    r.vennickId = card.id;
    r.title = card.title;
    r.handle = card.cook.handle;
    r.version = card.version;
    r.takenAt = takenAt;
    // A take the venue answers `again` for was counted before: it is not counted once more and
    // carries no token for the kept answer.
    const bool again = receipt && receipt->again;
    // A receipt with both again and counted set gives false here and no token, yet its ask dates
    // are still copied below. Without a receipt, as for a file, this is false and the dates keep
    // their defaults.
    r.counted = receipt && !again && receipt->counted;
    if (receipt && !again) r.takeToken = receipt->takeToken;
    if (receipt) {
        r.askFrom = receipt->askFrom;
        r.askUntil = receipt->askUntil;
    }
    return r;
}

} // namespace vennickapp
