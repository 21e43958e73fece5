/*
 * Creates the setup's controller, picks the step a run starts from, and queues openers that must
 * wait while the setup stands in the main window. Three parallel lists hold each opener, its name
 * and its optional file, and the stored progress keeps a bounded list of the file paths for a
 * later run. A watch on the controller's own change signal empties the queue: once the setup no
 * longer shows, one posted main-queue turn clears the lists and the stored paths, then runs the
 * openers.
 */
#include "Quendal/Onboarding/SetupController.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Runtime/Runtime.h"
#include "Support/StoreBounds.h"

#include <algorithm>

namespace onboarding {

using quendalkit::SetupProgress;

// Every waiting file kept, each of the longest path with every character escaped, leaves most of
// the setup progress's file to the rest of it.
static_assert(2 * SetupController::maxStoredWaitingFiles * SetupController::maxStoredPathBytes <=
              support::storebounds::settingsFileBytes / 2);
using quendalkit::SetupStep;

// ---- creation

std::shared_ptr<SetupController> SetupController::make(Services services) {
    services.onboarding = completeOnboardingShell(std::move(services.onboarding));
    return std::shared_ptr<SetupController>(new SetupController(std::move(services)));
}

SetupController::SetupController(Services services)
    : services_(std::move(services)),
      store_(services_.storeFile), taste_{services_.checker, services_.probe, services_.resetter} {
    const auto& env = services_.environment;
    // A debug window starts with the setup done, unless it is to show the setup page itself.
    const bool pageIsSetup = env.unknownPage == std::optional<std::string>("setup");
    const bool debug = env.debugWindow && !pageIsSetup;
    // A run with its own data directory stays at the gear step without reading the welcomed flag;
    // otherwise only a flag that reads true starts it as complete.
    SetupStep initial = SetupStep::gear;
    if (debug) initial = SetupStep::complete;
    else if (env.dataDirectory) initial = SetupStep::gear;
    else if (services_.defaults && services_.defaults->boolean(welcomedKey).value_or(false))
        initial = SetupStep::complete;
    progress_ = store_.load(SetupProgress(initial));
}

void SetupController::setProgress(SetupProgress progress) {
    change([&](SetupProgress& p) { p = std::move(progress); });
}

void SetupController::holdUntilSetupEnds(std::string name, std::function<void()> open,
                                         std::optional<std::filesystem::path> file) {
    std::optional<std::string> kept;
    if (file) kept = file->string();
    // Only entries with a file can match: the same path replaces the waiting opener and keeps its
    // first name, while two handovers without a file both wait.
    const auto same = kept ? std::ranges::find(heldFiles_, kept) : heldFiles_.end();
    if (same != heldFiles_.end()) {
        held_[static_cast<std::size_t>(same - heldFiles_.begin())] = std::move(open);
    } else {
        held_.push_back(std::move(open));
        heldNames_.push_back(std::move(name));
        heldFiles_.push_back(kept);
    }
    // Connected before the emission below, which is what releases the entry when the setup is not
    // showing.
    watchHeld();
    // A 33rd file, or a path of 4097 bytes, is still held but not stored.
    if (kept && kept->size() <= maxStoredPathBytes && progress_.waitingFiles.size() < maxStoredWaitingFiles &&
        std::ranges::find(progress_.waitingFiles, *kept) == progress_.waitingFiles.end())
        change([&](SetupProgress& p) { p.waitingFiles.push_back(*kept); });
    else objectChanged.emit();
}

void SetupController::holdStoredFiles(std::function<void(const std::filesystem::path&)> open) {
    for (const auto& kept : progress_.waitingFiles) {
        if (std::ranges::find(heldFiles_, std::optional<std::string>(kept)) != heldFiles_.end()) continue;
        const std::filesystem::path file(kept);
        // Captured by copy, because the opener runs after this call and after the stored list is
        // cleared.
        held_.push_back([open, file] {
            if (open) open(file);
        });
        heldNames_.push_back(file.filename().string());
        heldFiles_.push_back(kept);
    }
    if (held_.empty()) return;
    watchHeld();
    objectChanged.emit();
}

void SetupController::watchHeld() {
    if (heldWatch_) return;
    // Every change of the controller may end the setup (its last step, leaving the renewal).
    heldWatch_ = objectChanged.connect([weak = weak_from_this()] {
        auto self = weak.lock();
        // The flag folds several changes into one posted turn.
        if (!self || self->showsSetup() || self->held_.empty() || self->heldReleasing_) return;
        self->heldReleasing_ = true;
        runtime::mainQueue().post([weak] {
            auto c = weak.lock();
            if (!c) return;
            c->heldReleasing_ = false;
            if (c->showsSetup()) return; // back again before the turn came
            // Taken out first, so an opener that holds something new adds to fresh lists, and the
            // emission below finds nothing to release.
            auto opens = std::move(c->held_);
            c->held_.clear();
            c->heldNames_.clear();
            c->heldFiles_.clear();
            // Forgotten on disk before they open: a later run opens them no more.
            if (!c->progress_.waitingFiles.empty()) c->change([](SetupProgress& p) { p.waitingFiles.clear(); });
            else c->objectChanged.emit();
            for (auto& open : opens)
                if (open) open();
        });
    });
}

// Held openers are neither run nor dropped here; their stored paths stay for a later run.
void SetupController::stopWork() {
    run_.cancel();
    checks_.cancelWork();
    grants_.cancelWork();
    flows_.cancelWork();
}

} // namespace onboarding
