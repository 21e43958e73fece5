#include "Quendal/Vennick/TakeSession.h"

#include <algorithm>
#include <utility>

#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeFile.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Recipes/RecipeWording.h"
#include "QuendalKit/SharedSetup/GearRoleWords.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/URLParts.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Runtime/Runtime.h"

namespace vennickapp {

using quendalkit::CountChoice;
using quendalkit::FitPlan;
using quendalkit::ShelfCard;
using quendalkit::ShelfFailure;
using quendalkit::SharedSetup;

namespace {

// Percent-encodes everything but the unreserved characters of a URL, so "&", "#", "+", spaces
// and line breaks stay inside one query value.
std::string takeQueryValue(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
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

// The feature a taken part's page belongs to.
std::optional<quendalkit::Feature> takeFeature(std::string_view part) {
    using quendalkit::Feature;
    if (part == "audio") return Feature::audio;
    if (part == "microphone") return Feature::microphone;
    if (part == "windows") return Feature::windows;
    if (part == "keys") return Feature::remap;
    if (part == "clipboard") return Feature::clipboard;
    if (part == "display") return Feature::display;
    return std::nullopt;
}

}  // namespace

// Runs one commit; the task's frame holds the session.
runtime::Task<> TakeSession::runCommit(std::shared_ptr<TakeSession> session) { co_await session->commit(); }

namespace {

// The recipe store refused the switch: nothing of it went on.
bool refused(const std::vector<std::string>& failed) {
    return failed == std::vector<std::string>{std::string(quendalkit::RecipeStore::kRefusedToReplace)};
}

}  // namespace

void TakeSession::fail(std::string text) {
    message.set(std::move(text));
    failures.set(failures.get() + 1);
    if (auto c = controller_.lock(); c && c->takeHooks().reveal) c->takeHooks().reveal(messageKey(failures.get()));
}

void TakeSession::forgetPutBackNotice() {
    auto c = controller_.lock();
    quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
    if (!store || !store->notice()) return;
    const std::string& shown = *store->notice();
    const std::string name = title();
    if (shown.starts_with("Put everything back. “" + name) || shown == "Put back: " + name + " is off this Mac.")
        store->setNotice(std::nullopt);
}

TakeSession::TakeSession(std::weak_ptr<VennickController> controller, ShelfCard card)
    : controller_(std::move(controller)), source_(FromCard{std::move(card)}) {}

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
    if (const auto* shelf = std::get_if<FromCard>(&source_)) return item.get() ? item.get()->card : shelf->card;
    if (std::holds_alternative<Updating>(source_) && item.get()) return item.get()->card;
    return std::nullopt;
}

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

bool TakeSession::canTake() const {
    if (!isOwn) return true;
    const auto c = card();
    return c && c->state && c->shelfState() == quendalkit::ShelfState::public_;
}

std::optional<quendalkit::ReviewGrouping> TakeSession::grouping() const {
    if (!plan.get()) return std::nullopt;
    return quendalkit::ReviewGrouping(*plan.get(), setup.get() ? setup.get()->gear : std::vector<quendalkit::SharedGear>{});
}

std::vector<quendalkit::RequirementRow> TakeSession::requirements() const {
    if (!setup.get()) return {};
    return quendalkit::Requirements::rows(setup.get()->requirements, env.get());
}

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
        quendalkit::PassBody<quendalkit::ShelfItem> call = [id = *id](quendalkit::ShelfClient client, std::string pass) {
            return client.item(std::move(pass), id);
        };
        got = co_await c->withPass<quendalkit::ShelfItem>(std::move(call));
    } catch (...) {
        failure = venueFailureText();
    }
    if (failure) {
        stage.set(Stage::failed(*failure));
        co_return;
    }
    std::optional<SharedSetup> decoded;
    if (quendalkit::SharedSetupLimits::check(got->document).ok()) decoded = SharedSetup::fromJSON(got->document);
    if (!decoded) {
        stage.set(Stage::failed(std::string(breaksLimits)));
        co_return;
    }
    item.set(std::move(got));
    setup.set(std::move(decoded));
    prepare(std::nullopt);
}

void TakeSession::prepare(std::optional<quendalkit::ReceiverEnvironment> environment) {
    if (!environment) {
        auto c = controller_.lock();
        environment = c ? c->receiverEnvironment() : placeholderEnvironment();
    }
    env.set(std::move(*environment));
    overrides.set({});
    switchedOff.set({});
    openGroups.set({});
    replan();
    stage.set(std::holds_alternative<Updating>(source_) ? Stage::review() : Stage::detail());
}

void TakeSession::replan() {
    if (!setup.get()) return;
    auto fresh = quendalkit::SharedSetupFit::plan(*setup.get(), env.get(), overrides.get(), switchedOff.get());
    changes.set(quendalkit::SetupDiff::lineChanges(*setup.get(), fresh, env.get()));
    plan.set(std::move(fresh));
}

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
    if (!open.erase(id)) open.insert(id);
    openGroups.set(std::move(open));
}

void TakeSession::choose(std::int64_t authorIndex, const std::optional<quendalkit::DeviceSignature>& device) {
    auto chosen = overrides.get();
    chosen[authorIndex] = device ? quendalkit::GearOverride::device(device->id()) : quendalkit::GearOverride::none();
    overrides.set(std::move(chosen));
    replan();
}

std::vector<quendalkit::DeviceSignature> TakeSession::candidates(const quendalkit::SharedGear& gear) const {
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
    return base + "?q=" + takeQueryValue(q);
}

// ---- Taking ----

void TakeSession::requestApply() {
    auto c = controller_.lock();
    if (c && c->takeHooks().showWindow) c->takeHooks().showWindow(seams::AppPage::vennick(), true);
    pendingPart.reset();
    destination.reset();
    if (std::holds_alternative<FromCard>(source_) && setup.get() && quendalkit::sharedsection::onlyPart(setup.get()->parts)) {
        stage.set(Stage::destination());
        message.set(std::nullopt);
        return;
    }
    gate();
}

void TakeSession::gate() {
    message.set(std::nullopt);
    putBackNote.set(std::nullopt);
    if (!std::holds_alternative<FromFile>(source_)) {
        auto c = controller_.lock();
        if (c && c->state.get().count == CountChoice::unasked) {
            askCount.set(true);
            return;
        }
    }
    startCommit();
}

void TakeSession::startCommit() {
    // The task holds the session while it runs; it is not kept.
    runtime::spawn(runtime::mainQueue(), runCommit(shared_from_this()));
}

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
    if (!setup.get() || !plan.get() || busy.get()) co_return;
    busy.set(true);
    struct NotBusy {
        TakeSession* s;
        ~NotBusy() { s->busy.set(false); }
    } notBusy{this};

    auto c = controller_.lock();
    if (!c) co_return;
    quendalkit::RecipeStore* store = c->recipeStore();
    std::optional<SectionTake> section;
    if (destination) {
        section = sectionTake();
        if (!section || !section->usable() || !store || !store->recipe(*destination)) {
            fail(std::string(chooseAvailableRecipe));
            co_return;
        }
        if (c->takeHooks().flushSaveBar && !c->takeHooks().flushSaveBar()) {
            fail(std::string(couldNotSaveBeforeSection));
            co_return;
        }
    }
    if (!store) {
        fail(std::string(couldNotSaveCurrent));
        co_return;
    }
    // A recipe that could not be written would live only until quit, with vennick.json
    // pointing at it: stop before the venue hears of the take.
    if (!section && !pendingPart && !store->loadOutcome().allowsWrites()) {
        fail(quendalkit::describe(store->loadOutcome()));
        co_return;
    }
    const SharedSetup taking = *setup.get();
    const FitPlan planned = *plan.get();

    std::optional<quendalkit::TakeReceipt> receipt;
    if (!std::holds_alternative<FromFile>(source_)) {
        const std::string id = takeID().value_or(std::string());
        const bool counted = quendalkit::counted(c->state.get().count);
        std::optional<std::string> part;
        if (pendingPart) part = pendingPart->part;
        else if (section) part = std::string(quendalkit::sharedsection::rawValue(section->part));
        std::optional<std::string> failure;
        try {
            quendalkit::PassBody<quendalkit::TakeReceipt> call = [id, counted, part](quendalkit::ShelfClient client,
                                                                                    std::string pass) {
                return client.take(std::move(pass), id, counted, part);
            };
            receipt = co_await c->withPass<quendalkit::TakeReceipt>(std::move(call));
        } catch (...) {
            failure = venueFailureText();
        }
        if (failure) {
            fail(std::move(*failure));
            stage.set(pendingPart ? Stage::partPicker() : section ? Stage::destination() : Stage::review());
            co_return;
        }
    }

    if (section) {
        if (auto name = save(*section, *destination)) {
            recordSectionTake(receipt);
            forgetPutBackNotice();
            savedSection.set(std::move(name));
            stage.set(Stage::done());
        } else {
            fail(std::string(couldNotSaveSection));
        }
        co_return;
    }
    if (pendingPart) {
        if (std::holds_alternative<Updating>(source_) && c->takeHooks().keepRestorePoint)
            c->takeHooks().keepRestorePoint();
        const PendingPart pending = *pendingPart;
        co_await takePart(pending.part, pending.tryNow, taking, planned, receipt);
        co_return;
    }

    std::vector<std::string> parts;
    for (const auto& part : taking.parts)
        if (std::any_of(planned.lines.begin(), planned.lines.end(),
                        [&](const quendalkit::SetupLine& l) { return l.part == part && !l.state.isOff(); }))
            parts.push_back(part);
    cookinParts.set(parts);
    cookinDone.set(0);
    stage.set(Stage::cookin());
    for (double beat : quendalkit::CookinBeats::beats(static_cast<std::int64_t>(parts.size()))) {
        try {
            co_await runtime::sleepFor(runtime::seconds(beat));
        } catch (const runtime::CancelledError&) {
            // An interrupted beat counts as played: the take goes on.
        }
        cookinDone.set(cookinDone.get() + 1);
    }

    const bool update = std::holds_alternative<Updating>(source_);
    const bool saveOnly = !update && quendalkit::ReviewGrouping(planned, taking.gear).nothingCanGoOn();
    const auto& hooks = c->takeHooks();
    if (!saveOnly && hooks.flushSaveBar && !hooks.flushSaveBar()) {
        fail(std::string(couldNotSaveCurrent));
        stage.set(Stage::review());
        co_return;
    }
    if (update && hooks.keepRestorePoint) hooks.keepRestorePoint();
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

std::optional<TakeSession::Applied> TakeSession::applyWhole(const SharedSetup& taking, const FitPlan& planned,
                                                            const std::optional<quendalkit::TakeReceipt>& receipt,
                                                            const std::vector<std::string>& parts, bool saveOnly) {
    auto c = controller_.lock();
    if (!c || !c->recipeStore()) return std::nullopt;
    quendalkit::RecipeStore& store = *c->recipeStore();
    const auto& hooks = c->takeHooks();
    const quendalkit::Date now = c->date();

    auto fitted = quendalkit::SharedSetupFit::fit(taking, planned, env.get(), madeBy(), now);
    std::vector<std::string> notes;
    std::optional<PlacedDisplayPreset> placed;
    if (auto note = placeSharedDisplayPreset(fitted, hooks.addSharedPreset, &placed)) notes.push_back(*note);
    quendalkit::Recipe& recipe = fitted.recipe;

    quendalkit::PartKeys keys;
    for (const auto& [key, _] : recipe.sections) keys.insert(key);
    quendalkit::PartMap before = store.snapshot(keys, true);
    // A part whose full capture says nothing of this Mac (the display with no preset applied
    // yet) is kept as its live capture, so that putting back can return it as well.
    quendalkit::PartKeys uncaptured;
    for (const auto& key : keys)
        if (!before.contains(key)) uncaptured.insert(key);
    if (!uncaptured.empty()) before.merge(store.snapshot(uncaptured, false));

    for (const auto& part : parts) {
        const auto feature = takeFeature(part);
        if (feature && hooks.featureEnabled && !hooks.featureEnabled(*feature))
            notes.push_back(quendalkit::VennickWords::partTitle(part) + std::string(featureOffNote));
    }
    std::vector<std::string> beforeParts;
    for (const auto& key : keys) beforeParts.push_back(store.title(key));
    std::sort(beforeParts.begin(), beforeParts.end());

    if (const auto* update = std::get_if<Updating>(&source_)) {
        const auto& record = update->record;
        std::optional<quendalkit::Recipe> stored;
        if (record.recipeID) stored = store.recipe(*record.recipeID);
        if (stored) {
            quendalkit::Recipe updated = *stored;
            updated.sections = recipe.sections;
            updated.devices = recipe.devices;
            updated.skippedLines = recipe.skippedLines;
            updated.authorsOriginal = recipe.authorsOriginal;
            updated.inputSourceID = recipe.inputSourceID;
            updated.inputSourceName = recipe.inputSourceName;
            updated.previous = quendalkit::RecipeVersion{stored->sections, stored->updatedAt, now, false};
            updated.updatedAt = now;
            // The preset was made for this update alone.
            const auto dropPreset = [&] {
                if (placed && hooks.removeSharedPreset) (void)hooks.removeSharedPreset(*placed);
            };
            if (!store.replaceTaken(updated)) {
                fail(std::string(couldNotSaveUpdate));
                dropPreset();
                return std::nullopt;
            }
            Applied out;
            out.recipeID = updated.id;
            out.name = updated.name;
            out.parts = parts;
            out.updated = true;
            if (store.activeID() == updated.id) {
                out.failed = store.apply(updated.id, false);
                if (refused(out.failed)) {
                    // Nothing went on: the person's copy comes back as it was.
                    if (store.replaceTaken(*stored)) dropPreset();
                    fail(std::string(couldNotSaveUpdate));
                    return std::nullopt;
                }
            } else {
                notes.push_back("It is saved in “" + updated.name +
                                "”. Apply that recipe when you are ready.");
                out.notLive = true;
            }
            out.notes = std::move(notes);
            if (item.get()) c->updateVersion(record.vennickId, item.get()->card.version);
            auto state = c->state.get();
            quendalkit::NoticeBox::dismiss(update->notice.id, state.notices);
            c->commit(std::move(state));
            c->recomputeNotices();
            return out;
        }
    }

    std::vector<std::string> names;
    for (const auto& r : store.recipes()) names.push_back(r.name);
    recipe.name = quendalkit::RecipeWording::uniqueName(taking.title, names);
    // Nothing goes on before the recipe is on disk and, for a take from the shelf, the take is
    // recorded with the settings from before: at every step the take or the way back is stored.
    const auto takeBack = [&] {
        if (placed && hooks.removeSharedPreset) (void)hooks.removeSharedPreset(*placed);
        fail(std::string(couldNotSaveRecipe));
        return std::nullopt;
    };
    const std::optional<quendalkit::Recipe> stored = store.addTaken(recipe);
    if (!stored) return takeBack();
    const quendalkit::Recipe& added = *stored;

    Applied out;
    out.recipeID = added.id;
    out.name = added.name;
    out.before = before;
    out.parts = parts;
    out.savedOnly = saveOnly;
    out.activeBefore = store.activeID();
    out.preset = placed;

    const auto earlier = c->state.get();
    bool recorded = false;
    if (!std::holds_alternative<FromFile>(source_))
        if (const auto taken = card()) {
            quendalkit::TakeRecord r;
            r.vennickId = taken->id;
            r.title = taken->title;
            r.handle = taken->cook.handle;
            r.version = taken->version;
            r.recipeID = added.id;
            r.takenAt = now;
            const bool again = receipt && receipt->again;
            r.counted = receipt && !again && receipt->counted;
            if (receipt && !again) r.takeToken = receipt->takeToken;
            if (receipt) {
                r.askFrom = receipt->askFrom;
                r.askUntil = receipt->askUntil;
            }
            r.before = before;
            r.beforeParts = std::move(beforeParts);
            r.activeBefore = out.activeBefore;
            if (placed) {
                r.presetName = placed->name;
                r.presetDisplay = placed->displayKey;
                r.presetID = placed->id;
            }
            recorded = true;
            if (!c->record(std::move(r))) {
                // Without the record on disk a quit would lose the way back: the take is undone,
                // with a strict write. When even that cannot be written, nothing of it is
                // taken back: the recipe stays, as the file holds it.
                c->commit(earlier);
                if (!store.removeTaken(added.id)) {
                    fail(std::string(couldNotSaveRecipe));
                    return std::nullopt;
                }
                return takeBack();
            }
        }

    const auto typingBefore = hooks.currentInputSource ? hooks.currentInputSource() : std::nullopt;
    if (!saveOnly) out.failed = store.apply(added.id, false);
    if (refused(out.failed)) {
        // Nothing went on: what the take stored goes again (the recipe first, as a strict write;
        // the record and the preset only once it is gone).
        if (!store.removeTaken(added.id)) {
            fail(std::string(couldNotSaveRecipe));
            return std::nullopt;
        }
        if (recorded) c->commit(earlier);
        return takeBack();
    }
    const auto typingAfter = hooks.currentInputSource ? hooks.currentInputSource() : std::nullopt;
    const bool noted = hooks.typingNote && hooks.typingNote().has_value();
    if (typingBefore && typingAfter && added.inputSourceID && *typingAfter == *added.inputSourceID &&
        *typingAfter != *typingBefore && noted && !saveOnly)
        out.typingChange = TypingChange{*typingBefore, *typingAfter};
    out.notes = std::move(notes);
    return out;
}

}  // namespace vennickapp
