/*
 * Keeps the venue's state in memory and in vennick.json, and runs the background work around it.
 * Construction checks the services and loads the state; start() then subscribes to window, recipe,
 * gear and wake events and sets the daily timers. Event handlers hold the controller weakly, and
 * several post to the main queue so that they run after the sender has finished. Most changes copy
 * the state, edit the copy and pass it to commit(). Long work goes through spawnJob(), which keeps
 * the handles that stop() cancels.
 */
#include "Quendal/Vennick/VennickController.h"
#include "Quendal/Vennick/ShareSession.h"

#include <cmath>
#include <utility>

#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/Vennick/NoticeBox.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

namespace vennickapp {

using quendalkit::DailyCheck::isDue;
using quendalkit::DailyCheck::shouldCallDay;
using quendalkit::DailyCheck::utcDay;

namespace {

// Starts a main-queue job that awaits `work` on the controller, if it is still there.
void spawnOnVennick(const std::weak_ptr<VennickController>& weak,
                    std::function<runtime::Task<>(std::shared_ptr<VennickController>)> work) {
    // The shared pointer moves into the coroutine's parameter and keeps the controller alive until
    // the job ends. The work function itself is destroyed when this returns, possibly while its
    // coroutine is still suspended, so a lambda passed here must take what it needs as its
    // parameter and capture nothing.
    auto self = weak.lock();
    if (!self) return;
    auto& venue = *self;
    venue.spawnJob(work(std::move(self)));
}

} // namespace

std::shared_ptr<VennickController> VennickController::make(Services services, Options options) {
    return std::make_shared<VennickController>(std::move(services), std::move(options));
}

VennickController::Services VennickController::required(Services services) {
    using support::requireService;
    constexpr std::string_view owner = "VennickController";
    // An empty folder would turn the store's path into a bare vennick.json, relative to the
    // working directory.
    if (services.dataFolder.empty()) support::refuseMissing(owner, "data folder");
    requireService(services.transport, owner, "shelf transport");
    requireService(services.passes, owner, "pass source");
    requireService(services.recipes, owner, "recipe store");
    requireService(services.environment, owner, "environment");
    const auto& e = services.events;
    requireService(e.windowOpen, owner, "window-open event");
    requireService(e.becameActive, owner, "became-active event");
    requireService(e.didWake, owner, "wake event");
    requireService(e.gearChanged, owner, "gear-changed event");
    requireService(services.gear, owner, "gear");
    requireService(services.showVenue, owner, "venue page");
    requireService(services.drawerOpen, owner, "drawer state");
    requireService(services.showVenueInDrawer, owner, "venue in the drawer");
    requireService(services.displayPresets, owner, "display presets");
    requireService(services.mac, owner, "receiving Mac");
    const auto& t = services.takes;
    requireService(t.showWindow, owner, "main window");
    requireService(t.flushSaveBar, owner, "save bar flush");
    requireService(t.keepRestorePoint, owner, "restore point");
    requireService(t.addSharedPreset, owner, "display preset store");
    requireService(t.removeSharedPreset, owner, "display preset removal");
    requireService(t.sharedPresets, owner, "shared display presets");
    requireService(t.featureEnabled, owner, "feature store");
    requireService(t.currentInputSource, owner, "input source");
    requireService(t.typingNote, owner, "typing note");
    requireService(t.saveBar, owner, "save bar");
    requireService(t.keysConfirmation, owner, "keys confirmation");
    requireService(t.undoTypingTake, owner, "typing undo");
    requireService(t.presets, owner, "preset library");
    requireService(t.applyCopy, owner, "saved copy apply");
    requireService(t.applyDisplayPreset, owner, "display preset apply");
    requireService(t.scanGear, owner, "gear scan");
    if (t.appVersion.empty()) support::refuseMissing(owner, "app version");
    requireService(t.sendFit, owner, "fit report");
    requireService(t.reveal, owner, "page reveal");
    return services;
}

// The store, client and tracker are built from services_ and options_, so those two must stay
// declared before them in the class: members are initialised in declaration order.
VennickController::VennickController(Services services, Options options)
    : services_(required(std::move(services))), options_(std::move(options)),
      store_(services_.dataFolder / "vennick.json"), client_(services_.transport),
      tracker_([this] { return now(); }, options_.calendar.value_or(quendalkit::Calendar::current())) {
    state.set(store_.load(VennickState{}));
    // Must follow load(), since it asks about the last load.
    setAsideFile.set(store_.setAsideByLastLoad());
    rankWatch_.push_back(cards.subscribe([this](const auto&) { ++rankRevision_; }));
    rankWatch_.push_back(gear.subscribe([this](const auto&) { ++rankRevision_; }));
}

Date VennickController::now() const {
    if (options_.clock) return options_.clock();
    return Date{runtime::clock().now()};
}

std::optional<std::string> VennickController::env(const std::string& name) const { return services_.environment(name); }

std::set<quendalkit::UUID> VennickController::recipeIDs() const {
    std::set<quendalkit::UUID> ids;
    for (const auto& r : services_.recipes->recipes()) ids.insert(r.id);
    return ids;
}

// The state changes in memory even when the save fails; false tells the caller that the file is
// behind. presentNextMilestone and TakeSession::keepMine save first instead, because they must not
// go on without the write.
bool VennickController::commit(VennickState changed) {
    state.set(std::move(changed));
    if (store_.save(state.get())) return true;
    ++writeFailures_;
    return false;
}

// Reads the delay in seconds and falls back to the default for anything unusable. For example,
// "1.5" gives 1.5 and "+2" gives 2, while "1.2.3" and "1e3" give the default.
double VennickController::firstDailyDelay(const std::optional<std::string>& text) {
    if (!text) return firstDailyDefault;
    const std::string t = *text;
    if (t.empty()) return firstDailyDefault;
    // A plain decimal number: digits with at most one point, an optional sign; nothing else
    // (no exponent-free "inf", "nan" or hexadecimal).
    std::size_t i = 0;
    if (t[0] == '+' || t[0] == '-') i = 1;
    bool digits = false, point = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') digits = true;
        else if (t[i] == '.' && !point) point = true;
        else return firstDailyDefault;
    }
    // A lone sign or point passes the loop without a digit.
    if (!digits) return firstDailyDefault;
    const double value = std::strtod(t.c_str(), nullptr);
    // A very long run of digits overflows to infinity, and "-5" parses well but is no delay; both
    // get the default.
    if (!std::isfinite(value) || value < 0) return firstDailyDefault;
    return value;
}

// ---- Start-up ----

void VennickController::start() {
    // A second call would subscribe everything twice.
    if (started_) return;
    started_ = true;
    std::weak_ptr<VennickController> weak = weak_from_this();
    // Done before the window event is subscribed, because presentNextMilestone gives up while
    // there are no milestones.
    if (!state.get().milestones) {
        auto copy = state.get();
        copy.prepareMilestones();
        commit(std::move(copy));
    }
    {
        // Starts empty so that the first report goes through whichever value it has. After that
        // only changes count: open, open, closed calls the handler twice.
        auto last = std::make_shared<std::optional<bool>>();
        bag_.push_back(services_.events.windowOpen([weak, last](const bool& open) {
            if (*last == open) return;
            *last = open;
            if (auto self = weak.lock()) self->milestoneWindowDidChange(open);
        }));
    }
    {
        // The store reports a list before it holds it: work it out on the next turn.
        auto notices = [weak] {
            runtime::mainQueue().post([weak] {
                if (auto self = weak.lock()) {
                    self->recomputeNotices();
                    // A recipe an open share was made from may have changed with the list.
                    if (const auto share = self->sharing_) share->checkCurrent();
                }
            });
        };
        auto active = [weak] {
            runtime::mainQueue().post([weak] {
                if (auto self = weak.lock()) self->noteActive();
            });
        };
        bag_.push_back(services_.recipes->subscribeRecipes([notices](const auto&) { notices(); }));
        bag_.push_back(services_.recipes->subscribeActiveID([active](const auto&) { active(); }));
        notices();
        active();
    }
    bag_.push_back(services_.events.gearChanged([weak] {
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->gearDidChange();
        });
    }));
    becameActive_ = services_.events.becameActive([weak] {
        runtime::mainQueue().post([weak] {
            if (auto self = weak.lock()) self->cameToFront();
        });
    });
    // Runs now as well as on the posted turn, so notices and the active recipe are worked out by
    // the time start() returns.
    recomputeNotices();
    noteActive();
    // Shares the last run sent without recording their answer are settled with the venue's list
    // of the user's own items.
    if (state.get().pendingShares)
        spawnOnVennick(
            weak, [](std::shared_ptr<VennickController> self) -> runtime::Task<> { co_await self->refreshMine(); });

    // Skips only the daily triggers below; the subscriptions above stay in place. An unset
    // variable compares unequal to "1".
    if (env("QUENDAL_NO_START") == std::optional<std::string>("1") &&
        env("NORVANE_DAILY_TIMER") != std::optional<std::string>("1"))
        return;
    // The first delay, the repeating timer and waking all lead to runDailyIfDue, so an extra
    // trigger does nothing while the last run is recent enough.
    const double first = firstDailyDelay(env("NORVANE_DAILY_TIMER_FIRST"));
    firstDaily_ = runtime::mainQueue().postAfter(runtime::seconds(first), [weak] {
        if (auto self = weak.lock()) self->spawnDaily();
    });
    dailyTimer_ = runtime::repeatEvery(runtime::mainQueue(), runtime::seconds(dailyTimerEvery), [weak] {
        if (auto self = weak.lock()) self->spawnDaily();
    });
    woke_ = services_.events.didWake([weak] {
        if (auto self = weak.lock()) self->spawnDaily();
    });
}

void VennickController::spawnDaily() {
    spawnOnVennick(weak_from_this(), [](std::shared_ptr<VennickController> self) -> runtime::Task<> {
        co_await self->runDailyIfDue(false);
    });
}

void VennickController::spawnJob(runtime::Task<> job) {
    if (stopped_) return;
    // Finished handles are dropped here, which keeps the list from growing with each job.
    std::erase_if(jobs_, [](const runtime::TaskHandle& h) { return h.isDone(); });
    jobs_.push_back(runtime::spawn(runtime::mainQueue(), std::move(job)));
}

void VennickController::stop() {
    // Set before the cancelling, so that a job unwinding from it cannot add to jobs_ while the
    // loop walks the list.
    stopped_ = true;
    for (auto& job : jobs_) job.cancel();
    jobs_.clear();
    firstDaily_.cancel();
    dailyTimer_.cancel();
    cancelMilestone_.cancel();
    becameActive_.reset();
    woke_.reset();
    bag_.clear();
}

void VennickController::noteActive() {
    auto copy = state.get();
    // The tracker edits the copied takes and reports whether anything changed, which saves a write
    // when nothing did.
    if (tracker_.noteActive(services_.recipes->activeID(), copy.takes)) commit(std::move(copy));
}

// ---- The daily job ----

runtime::Task<> VennickController::runDailyIfDue(bool fromUpdateCheck) {
    // An update check still has to wait until the job is due; it only gets past the next test,
    // which skips people with no takes and no shares.
    if (!isDue(state.get().lastDaily, now(), dailyEvery)) co_return;
    if (!fromUpdateCheck && state.get().takes.empty() && state.get().shared.empty()) co_return;
    co_await runDaily();
}

runtime::Task<> VennickController::runDaily() {
    // Holds the controller across the awaits below.
    auto self = shared_from_this();
    {
        // Stamped before the first await, so a wake or timer during the run finds the job no
        // longer due. A run that fails part way also waits for the next period.
        auto copy = state.get();
        copy.lastDaily = now();
        commit(std::move(copy));
    }
    co_await refreshNotices();
    co_await answerKeeps();
    if (!state.get().shared.empty()) co_await refreshMine();
    if (!shouldCallDay(state.get().hasPublicSetup(), state.get().lastDayCall, now())) co_return;
    bool called = false;
    try {
        co_await withPass<void>([](quendalkit::ShelfClient c, std::string pass) { return c.day(std::move(pass)); });
        called = true;
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (...) {
        // The next daily job asks again.
    }
    if (called) {
        // Copied after the await, since the state may have changed while the call was out. The day
        // is noted only on success, so a failed call leaves it to be tried again.
        auto copy = state.get();
        copy.lastDayCall = utcDay(now());
        commit(std::move(copy));
    }
}

// ---- Milestone cards ----

void VennickController::setSharing(std::shared_ptr<ShareSession> session) {
    sharing_ = std::move(session);
    objectChanged.emit();
    // Cards are held back while a share is open; closing it lets the next one show.
    if (!sharing_) presentNextMilestone();
}

void VennickController::milestoneWindowDidChange(bool open) {
    milestoneWindowOpen_ = open;
    if (open) {
        presentNextMilestone();
        return;
    }
    // Without this the old timer could later clear a card shown after the window opens again.
    cancelMilestone_.cancel();
    cancelMilestone_ = {};
    milestone.set(std::nullopt);
}

void VennickController::presentNextMilestone() {
    // One card at a time, and only with the window open and no share in progress. It is called
    // whenever one of these may have cleared: window opened, share closed, card ended.
    if (!milestoneWindowOpen_ || milestone.get() || sharing_) return;
    auto copy = state.get();
    if (!copy.milestones) return;
    // Works on the copy, so returning early below leaves the real queue untouched.
    auto next = copy.milestones->next(true);
    if (!next) return;
    if (!store_.save(copy)) return; // the card stays queued in the file and in the state
    state.set(std::move(copy));
    showMilestone(std::move(*next));
}

void VennickController::showMilestone(quendalkit::VennickMilestone m) {
    // An earlier card's timer would otherwise end this one too soon.
    cancelMilestone_.cancel();
    // Read before the milestone is moved away.
    const double duration = m.duration();
    milestone.set(std::move(m));
    std::weak_ptr<VennickController> weak = weak_from_this();
    auto end = [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Cleared before asking for the next card, because presentNextMilestone returns while one
        // is still up. Queued cards follow one another this way until none is left.
        self->milestone.set(std::nullopt);
        self->cancelMilestone_ = {};
        self->presentNextMilestone();
    };
    if (options_.schedule) cancelMilestone_ = options_.schedule(duration, std::move(end));
    else cancelMilestone_ = runtime::mainQueue().postAfter(runtime::seconds(duration), std::move(end));
}

} // namespace vennickapp
