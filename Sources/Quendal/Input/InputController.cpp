/*
 * Holds the key and mouse settings and keeps the running parts in step with them: the event tap
 * with its remap engine, the Logitech hub and the system's key mapping. Edits, presets and imports
 * end in a change of settings, which settingsChanged saves and, while the feature is active,
 * passes to applySettings. Callbacks from the poster, hub, engine and device watcher are posted to
 * the main queue and reach the controller through a weak pointer. Logitech presses either close a
 * learn window or enter the runner as events. The self-test borrows the engine for a moment and
 * must give the rules back.
 */
#include "Quendal/Input/InputController.h"

#include <utility>

#include "InputCore/HIDUtil.h"
#include "InputCore/InputHost.h"
#include "InputCore/KarabinerImport.h"
#include "InputCore/WorkspaceInputHost.h"
#include "LogitechCore/Reprog.h"
#include "Platform/Accessibility/Accessibility.h"
#include "Platform/Dock/Dock.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/HID/HIDService.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Input/MenuShortcut.h"
#include "Runtime/Runtime.h"
#include "Support/ByteCount.h"
#include "Support/Required.h"
#include "Support/StoreBounds.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <system_error>
#include <thread>

namespace input {

namespace ev = platform::events;
using inputcore::EventTapRunner;
using inputcore::InputEvent;
using inputcore::Mods;
using inputcore::Trigger;

namespace {

// How long after a failed start the tap is tried again; a permission granted meanwhile takes
// effect at the next try.
constexpr runtime::Duration kPollInterval = runtime::seconds(2.0);
constexpr runtime::Duration kLearnWindow = runtime::seconds(20.0);
// The time the posted test key has to pass through the remapping and reach the counter. A value
// shorter than that trip would report a failure for a tap that works.
constexpr runtime::Duration kSelfTestWait = runtime::seconds(0.7);
constexpr std::int64_t kF13 = 105, kF14 = 107;
// Learning leaves these two out, so the person can still click while a learn window is open.
constexpr std::uint16_t kLeftClick = 0x0050, kRightClick = 0x0051;

// Used for the time of remap events: 1500000000 ns becomes 1.5. Press times shown on the page use
// the clock's now() instead, and the two must not be compared.
double uptimeSeconds() { return static_cast<double>(runtime::clock().uptimeNanos()) / 1e9; }

// Counts the F13 and F14 key-downs that reach a listen-only tap at the tail of the session
// taps. The tap runs on a run loop of its own: the application's main thread does not run the
// event system's run loop, and a sender waits for a tap's answer.
struct SeenCounter {
    // Written on the tap's thread and read on the main queue, hence atomic.
    std::atomic<std::int64_t> f13{0};
    std::atomic<std::int64_t> f14{0};
    std::shared_ptr<ev::EventTap> tap;
    std::shared_ptr<ev::RunLoop> loop;
    std::thread thread;

    // Destroying a thread that is still joinable ends the process, so every way out has to pass
    // through stop().
    ~SeenCounter() { stop(); }

    // Returns false when the tap cannot be created. No thread exists at that point, so a later
    // stop() finds nothing to do.
    bool start(ev::EventSystem& events) {
        tap = events.createTap(ev::TapLocation::session, ev::TapPlacement::tailAppend, ev::TapOptions::listenOnly,
                               std::uint64_t{1} << 10, [this](ev::SystemEventType type, ev::SystemEvent& e) {
                                   // A tap's callback can also be told that the tap was disabled,
                                   // which is not covered by the event mask, so the type is
                                   // checked before the key code is read.
                                   if (type != ev::SystemEventType::keyDown) return true;
                                   const auto code = e.integerField(ev::EventField::keyboardKeycode);
                                   if (code == kF14) ++f14;
                                   else if (code == kF13) ++f13;
                                   return true;
                               });
        if (!tap) return false;
        // Hands the new thread's run loop back to the caller, which needs it to stop the thread
        // later.
        std::promise<std::shared_ptr<ev::RunLoop>> ready;
        auto loopReady = ready.get_future();
        thread = std::thread([t = tap, &ready] {
            auto l = ev::RunLoop::current();
            // The tap is attached and enabled before the loop is handed over. When start()
            // returns, a test key posted next finds the tap listening.
            t->addToRunLoop(l);
            t->enable(true);
            ready.set_value(l);
            l->run();
        });
        // Waits for the thread. This also keeps the promise, which the thread holds by reference,
        // alive until its value is set.
        loop = loopReady.get();
        return true;
    }

    // Order matters: the tap is silenced, the loop told to end, the thread joined, and only then
    // are the tap and loop released, when the thread no longer uses them. A second call, such as
    // the destructor's after an explicit stop, does nothing.
    void stop() {
        if (tap) {
            tap->enable(false);
            tap->invalidate();
        }
        if (loop) loop->stop();
        if (thread.joinable()) thread.join();
        tap.reset();
        loop.reset();
    }
};

Rule testRule() { return Rule("", Trigger::key(kF13), Mods(), inputcore::Output::chord({kF14, Mods()})); }

// Gives the whole file or nothing. The limit is inclusive: a file of exactly that size is read,
// one byte more sets tooLarge. A missing file is an empty result, not an exception, since the size
// is asked with an error code.
std::optional<std::string> readSmallFile(const std::filesystem::path& file, std::uintmax_t limit, bool& tooLarge) {
    tooLarge = false;
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) return std::nullopt;
    if (size > limit) {
        tooLarge = true;
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    // The size has passed the limit check above, so this allocation is bounded.
    bytes.resize(static_cast<std::size_t>(size));
    in.read(bytes.data(), static_cast<std::streamsize>(size));
    // A file that grew since it was measured is read no further than the limit.
    if (in.gcount() != static_cast<std::streamsize>(size) || in.peek() != std::char_traits<char>::eof()) {
        if (in.gcount() == static_cast<std::streamsize>(size)) tooLarge = true;
        return std::nullopt;
    }
    return bytes;
}

} // namespace

// Built in two steps because init() needs weak_from_this(), which is still empty while the
// constructor runs.
std::shared_ptr<InputController> InputController::make(Services services) {
    auto controller = std::shared_ptr<InputController>(new InputController(std::move(services)));
    controller->init();
    return controller;
}

InputController::InputController(Services services)
    : services_(std::move(services)),
      store_(services_.file.empty() ? quendalkit::JSONStore<InputSettings>::named("input")
                                    : quendalkit::JSONStore<InputSettings>(services_.file)) {
    support::requireService(services_.workspace, "InputController", "workspace");
    support::requireService(services_.events, "InputController", "event system");
    support::requireService(services_.hid, "InputController", "HID service");
    support::requireService(services_.hidutil, "InputController", "hidutil");
    support::requireService(services_.accessibility, "InputController", "accessibility service");
    support::requireService(services_.inputSources, "InputController", "input-source service");
    support::requireService(services_.dock, "InputController", "Dock");
    support::requireService(services_.processes, "InputController", "process runner");
    support::requireService(services_.permissions, "InputController", "privacy database");
    if (!services_.host)
        services_.host = std::make_shared<inputcore::WorkspaceInputHost>(services_.workspace, services_.permissions);
    engine_ = std::make_shared<inputcore::RemapEngine>();
    poster_ = std::make_shared<inputcore::EventPoster>(services_.events, services_.host, services_.processes);
    hub_ = std::make_unique<logitechcore::LogitechHub>(services_.hid);
    menus_ = std::make_unique<MenuShortcut>(services_.accessibility, services_.workspace);
}

// The poster and engine are shared with the runner and may outlive the controller, so their
// callbacks are taken out here.
InputController::~InputController() {
    watchInputDevices(false);
    pollTimer_.cancel();
    poster_->setOnCommand({});
    engine_->setOnPanicChange({});
}

// The loaded settings are set before the subscription at the end, so loading them neither saves
// nor applies anything. The parts start later, through setActive.
void InputController::init() {
    const InputSettings loaded = store_.load(InputSettings());
    setAsideFile.set(store_.setAsideByLastLoad());
    InputSettings migrated = loaded;
    migrated.applyDefaults();
    handled_ = migrated;
    settings.set(migrated);
    // Written back only when the defaults changed something, so an ordinary launch leaves the file
    // alone.
    if (migrated != loaded) (void)store_.save(migrated);

    // The callbacks hold a weak pointer, since the controller owns what calls them and a strong
    // one would keep both alive forever. It is locked only once the main queue runs the work, so
    // anything still waiting after the controller is gone does nothing.
    std::weak_ptr<InputController> weak = weak_from_this();
    poster_->setOnCommand([weak](const std::string& id) {
        runtime::mainQueue().post([weak, id] {
            if (auto self = weak.lock()) self->runCommand(id);
        });
    });
    hub_->onDevices = [weak](const std::vector<logitechcore::LogiDevice>& list) {
        runtime::mainQueue().post([weak, list] {
            if (auto self = weak.lock()) self->devicesChanged(list);
        });
    };
    hub_->onButton = [weak](const std::string&, std::uint16_t cid, bool down) {
        runtime::mainQueue().post([weak, cid, down] {
            if (auto self = weak.lock()) self->feedLogi(cid, down);
        });
    };
    engine_->setOnPanicChange([weak](bool paused) {
        runtime::mainQueue().post([weak, paused] {
            if (auto self = weak.lock()) self->status.set(paused ? Status::paused : Status::running);
        });
    });
    // A plain this is enough: the settings and the subscription are both members of the
    // controller.
    watch_ = settings.subscribe([this](const InputSettings& now) { settingsChanged(now); });
}

EventTapRunner& InputController::runner() {
    // Made on first use and then kept. It shares the controller's engine and poster, so rules set
    // on the engine reach the running tap.
    if (!runner_) runner_ = EventTapRunner::make(engine_, poster_, services_.host, services_.events);
    return *runner_;
}

// ---- Settings road

void InputController::settingsChanged(const InputSettings& now) {
    // Setting an equal value again costs neither a write nor a restart. init() fills handled_ with
    // the loaded settings for the same reason.
    if (now == handled_) return;
    handled_ = now;
    // Two changes must not be saved here: settings just read from the file, and settings
    // replaceSettings has already written. The exchange clears the second mark as it reads it, so
    // it covers a single change. A failed save is noted, but the new settings still take effect
    // below.
    if (!reloadingBackup_ && !std::exchange(savedAhead_, false)) noteSave(store_.save(now));
    if (active_) applySettings();
}

// A success also clears the failure left by an earlier save.
void InputController::noteSave(const support::WriteResult& saved) {
    saveFailure.setIfChanged(saved ? std::nullopt : std::optional(saved.error()));
    saveFailed.setIfChanged(!saved);
}

// Unlike the other edits, this saves first and changes the settings only if that worked, so the
// caller can tell from the result whether anything happened. Equal settings count as success
// without a write.
bool InputController::replaceSettings(InputSettings next) {
    if (next == settings.get()) return true;
    // Not saved, nothing changed: the switch that asked says so.
    if (auto saved = store_.save(next); !saved) {
        saveFailure.setIfChanged(saved.error()); // the page says why once it shows the failure
        return false;
    }
    noteSave({});
    // The subscriber runs inside set() and uses up the mark, which spares a second write of the
    // same settings. The mark is cleared afterwards too, so it can never swallow the save of a
    // later change.
    savedAhead_ = true;
    settings.set(std::move(next));
    savedAhead_ = false;
    return true;
}

void InputController::setActive(bool on) {
    if (on == active_) return;
    active_ = on;
    if (on) applySettings();
    else stopAll();
}

// Brings every part in line with the current settings and may be called repeatedly. The rules are
// set before the tap starts, so its first event already meets them.
void InputController::applySettings() {
    const InputSettings s = settings.get();
    engine_->setRules(s.rules);
    runner().setInvertWheel(s.invertMouseWheel);
    if (stoppedForQuit_) return; // nothing starts again while the app quits
    // The feature stays active in this state, so switching enabled back on returns here through
    // settingsChanged and starts everything again.
    if (!s.enabled) {
        stopAll();
        return;
    }
    // When the last replacement has been removed, the mapping applied earlier must be taken back.
    if (!s.hidMappings.empty()) services_.hidutil->apply(s.hidMappings);
    else services_.hidutil->restore();
    watchInputDevices(true);
    startTap();
    if (!hub_->isRunning()) hub_->start();
    // Sent on each pass, not only at the start, so a button whose rule was deleted or switched off
    // goes back to its normal work.
    hub_->setDiverted(wantedLogiControls());
}

void InputController::startTap() {
    switch (runner().start()) {
    case EventTapRunner::StartResult::running:
        // The tap can run while the engine is paused by the emergency key, and a restart must not
        // report that as running.
        status.set(engine_->panicked() ? Status::paused : Status::running);
        pollTimer_.cancel();
        // Emptied and not just cancelled, because startPolling treats a timer that is set as one
        // still at work.
        pollTimer_ = {};
        return;
    case EventTapRunner::StartResult::needsAccessibility: status.set(Status::needsAccessibility); break;
    case EventTapRunner::StartResult::needsInputMonitoring: status.set(Status::needsInputMonitoring); break;
    case EventTapRunner::StartResult::failed: status.set(Status::failed); break;
    }
    startPolling();
}

void InputController::startPolling() {
    // The timer's own call to startTap ends up here again after each failure. Without this check
    // every try would add another timer.
    if (pollTimer_) return;
    pollTimer_ = runtime::repeatEvery(runtime::mainQueue(), kPollInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (self && self->active_ && self->settings.get().enabled) self->startTap();
    });
}

// Stops the Logitech side of the remapping. If the device list is still wanted, the hub goes on
// running with no button diverted; otherwise, or when quitting, it stops.
void InputController::quietHub() {
    if (listingGear_ && !stoppedForQuit_) {
        hub_->setDiverted({});
    } else {
        hub_->stop();
    }
}

// Lets the device list be shown without the remapping. Switching it on starts the hub only if
// nothing else has, and diverts the rules' buttons only if the feature is running. Switching it
// off stops the hub only when neither the feature nor a learn window still needs it.
void InputController::setListingGear(bool on) {
    if (on == listingGear_) return;
    listingGear_ = on;
    if (stoppedForQuit_) return;
    if (on && !hub_->isRunning()) {
        hub_->setDiverted(active_ && settings.get().enabled ? wantedLogiControls() : std::set<std::uint16_t>{});
        hub_->start();
    } else if (!on && !(active_ && settings.get().enabled) && !learningLogitech.get()) {
        hub_->stop();
    }
}

// A device that went away takes the release of its keys with it: whatever the engine holds
// (a dual-role key held as Hyper, a layer) is let go, so nothing stays down system-wide.
void InputController::devicesChanged(std::vector<logitechcore::LogiDevice> list) {
    // Compared by id: with A and B before and B and C now, A is missing and counts as lost. A
    // device that is merely added releases nothing.
    bool lost = false;
    for (const auto& before : logiDevices.get())
        if (std::none_of(list.begin(), list.end(),
                         [&](const logitechcore::LogiDevice& d) { return d.id == before.id; }))
            lost = true;
    logiDevices.set(std::move(list));
    // Asks the pointer and not runner(): without a runner nothing can be held, and one should not
    // be created just for this.
    if (lost && runner_) runner_->releaseAll();
}

void InputController::watchInputDevices(bool on) {
    namespace hid = platform::hid;
    // The manager itself is the record of whether watching is on, so a repeated call in the same
    // state does nothing.
    if (on == static_cast<bool>(inputDevices_)) return;
    if (!on) {
        inputDevices_->close();
        inputDevices_->unscheduleFromExecutor();
        inputDevices_.reset();
        return;
    }
    inputDevices_ = services_.hid->createManager();
    // Without a manager the pointer stays empty, so the next call that switches watching on tries
    // again.
    if (!inputDevices_) return;
    // Both keys must match, which limits the watch to the generic desktop page and the four usages
    // below.
    auto usage = [](std::int64_t u) {
        return hid::MatchingDictionary{{std::string(hid::kIOHIDPrimaryUsagePageKey), hid::kHIDPage_GenericDesktop},
                                       {std::string(hid::kIOHIDPrimaryUsageKey), u}};
    };
    inputDevices_->setDeviceMatchingMultiple({usage(hid::kHIDUsage_GD_Keyboard), usage(hid::kHIDUsage_GD_Keypad),
                                              usage(hid::kHIDUsage_GD_Mouse), usage(hid::kHIDUsage_GD_Pointer)});
    inputDevices_->registerDeviceRemovalCallback(
        [weak = weak_from_this()](hid::IOReturn, std::shared_ptr<hid::HIDDevice>) {
            runtime::mainQueue().post([weak] {
                if (auto self = weak.lock()) self->inputDeviceRemoved();
            });
        });
    // Kept when watching stops, so switching on and off reuses one queue.
    if (!inputDevicesQueue_) inputDevicesQueue_ = runtime::makeSerialQueue("gg.varn.quendal.input.devices");
    inputDevices_->scheduleWithExecutor(inputDevicesQueue_);
    // Opened last, when the matching, the callback and the queue are already in place.
    inputDevices_->open();
}

void InputController::inputDeviceRemoved() {
    // Which device went away is not considered: everything held is released, even a key still
    // pressed on another keyboard. A key let go too early can be pressed again, while one whose
    // release never comes would stay down.
    if (runner_) runner_->releaseAll();
}

void InputController::stopAll() {
    watchInputDevices(false);
    runner().stop();
    // After the quit step everything is stopped and the key mapping is back already; putting
    // it back once more would write an empty mapping over the user's own.
    if (!stoppedForQuit_) {
        quietHub();
        services_.hidutil->restore();
    }
    // Without this the timer would go on waking every two seconds with nothing to start.
    pollTimer_.cancel();
    pollTimer_ = {};
    status.set(Status::off);
}

void InputController::reloadAfterBackup() {
    // Keeps settingsChanged from writing back what was just read from the file. The new settings
    // are still applied if the feature is active.
    reloadingBackup_ = true;
    InputSettings fresh = store_.load(InputSettings());
    setAsideFile.set(store_.setAsideByLastLoad());
    fresh.applyDefaults();
    settings.set(fresh);
    reloadingBackup_ = false;
}

// Through the runner's ordered step: the releases pausing makes are posted after any emits
// the tap thread decided before them, so a release never overtakes the press it releases.
void InputController::setPaused(bool paused) { runner().setPaused(paused); }

void InputController::stopForQuit() {
    // Set before anything is stopped, so a settings change arriving later cannot start the parts
    // again, and stopAll leaves the hub and the key mapping as this step left them.
    stoppedForQuit_ = true;
    watchInputDevices(false);
    runner().stop();
    // A device that answers slowly still gets every control back before the process ends.
    hub_->stopAndWait(logitechcore::HubTiming::stopWait);
    services_.hidutil->restore();
}

// Only the first command with the id counts. An unknown id, or a command without an action, is
// ignored, so a rule may name a command that no longer exists.
void InputController::runCommand(const std::string& id) {
    for (const auto& c : commands)
        if (c.id == id) {
            if (c.run) c.run();
            return;
        }
}

// ---- Logitech buttons

std::set<std::uint16_t> InputController::wantedLogiControls() const {
    std::set<std::uint16_t> out;
    // Without the range check 65616 would be cut to 16 bits as 80, which is 0x0050, and the left
    // click would be diverted. Two rules for one button, say in different apps, give a single
    // entry in the set.
    for (const auto& r : settings.get().rules)
        // A value outside 16 bits names no control and cannot be diverted.
        if (r.enabled && r.trigger.kind == Trigger::Kind::logi && r.trigger.code >= 0 && r.trigger.code <= 0xFFFF)
            out.insert(static_cast<std::uint16_t>(r.trigger.code));
    return out;
}

void InputController::learnLogitech(std::function<void(int)> handler) {
    // A second request while a window is open is dropped together with its handler; the first one
    // keeps waiting.
    if (learningLogitech.get()) return;
    if (!hub_->isRunning()) hub_->start();
    learnHandler_ = std::move(handler);
    // Tells this window's timer from older ones. If window 1 ends after 5 s and window 2 opens at
    // 10 s, the first timer still fires at 20 s, but it carries 1 while the count is 2. Without
    // the number it would close window 2 after half its time.
    const std::uint64_t generation = ++learnGeneration_;
    learningLogitech.set(true);
    std::set<std::uint16_t> learn;
    // Takes the devices known at this moment, so a hub started just above may not have reported
    // any yet.
    for (const auto& device : logiDevices.get())
        for (const auto& c : device.controls)
            if (c.isDivertable() && c.cid != kLeftClick && c.cid != kRightClick) learn.insert(c.cid);
    // The rules' own controls are added, so that they stay diverted even if no listed device names
    // them.
    learn.merge(wantedLogiControls());
    hub_->setDiverted(std::move(learn));
    runtime::mainQueue().postAfter(kLearnWindow, [weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (self && self->learnGeneration_ == generation) self->endLearn(std::nullopt);
    });
}

// Once a learn window closes, the rules' controls are diverted only while the feature runs;
// a hub started just for learning is stopped again, so no button stays diverted with nothing
// to receive its events.
void InputController::divertAfterLearn() {
    if (active_ && settings.get().enabled) {
        if (!hub_->isRunning()) hub_->start();
        hub_->setDiverted(wantedLogiControls());
    } else if (hub_->isRunning()) {
        // Buttons are given back even if the hub goes on running for the device list.
        hub_->setDiverted({});
        if (!listingGear_) hub_->stop();
    }
}

// Called with a control when a button was pressed and without one when the time ran out. Both
// restore the normal diversion, but only a press reaches the handler.
void InputController::endLearn(std::optional<int> cid) {
    if (!learningLogitech.get()) return;
    // Taken out, and the window closed, before the handler is called at the end. The handler may
    // therefore start another window without its state being wiped here.
    auto handler = std::exchange(learnHandler_, nullptr);
    learningLogitech.set(false);
    divertAfterLearn();
    if (cid && handler) handler(*cid);
}

// The timer is left to run. It finds either no open window, where endLearn returns at once, or a
// newer one with a higher generation.
void InputController::cancelLearn() {
    if (!learningLogitech.get()) return;
    learnHandler_ = nullptr;
    learningLogitech.set(false);
    divertAfterLearn();
}

void InputController::feedLogi(std::uint16_t cid, bool down) {
    // Recorded before any other check, so the page can show a press while learning or with the
    // feature off.
    if (down) lastLogiPress.set(LogiPress{logitechcore::Reprog::name(cid), runtime::clock().now()});
    // While learning, presses and releases are kept from the rules, so choosing a button does not
    // also run its action.
    if (learningLogitech.get()) {
        if (down) endLearn(cid);
        return;
    }
    if (!active_ || !settings.get().enabled) return;
    InputEvent e;
    e.kind = down ? InputEvent::Kind::down : InputEvent::Kind::up;
    e.trigger = Trigger::logi(cid);
    std::uint64_t flags = 0;
    if (services_.currentModifierFlags) {
        flags = services_.currentModifierFlags();
    } else {
        // The keyboard's state: what a new event from the combined session state carries.
        const ev::EventSource source{ev::EventSourceState::combinedSessionState};
        // This event is made only to read its flags and is never posted. If it cannot be made, the
        // flags stay 0 and the press counts as one without modifiers.
        if (auto now = services_.events->createKeyboardEvent(&source, 0, true)) flags = now->flags;
    }
    // Only the main modifiers are kept, because any other flag would keep the press from matching
    // a rule's modifiers.
    e.mods = Mods::fromCG(flags).intersection(Mods::main);
    if (auto front = services_.workspace->frontmostApplication()) e.bundle = front->bundleIdentifier;
    e.time = uptimeSeconds();
    runner().process(e);
}

// ---- Self-test

void InputController::verifyRemapping(EventTapRunner& runner, inputcore::RemapEngine& engine,
                                      const std::vector<Rule>& rules, std::function<void(bool)> done) {
    const auto& host = *services_.host;
    // This check and the next call done before returning, ahead of any change to the engine, so
    // after such a failure there are no rules to put back.
    if (!runner.isRunning() || !host.canListenToEvents() || !host.isAccessibilityTrusted()) {
        done(false);
        return;
    }
    auto counter = std::make_shared<SeenCounter>();
    if (!counter->start(*services_.events)) {
        done(false);
        return;
    }
    // The test rule joins the given rules and does not replace them, so the person's keys go on
    // working during the wait. It stays in the engine afterwards: whoever passes an engine that
    // lives on must set its rules again, as selfTest does.
    std::vector<Rule> withTest{testRule()};
    withTest.insert(withTest.end(), rules.begin(), rules.end());
    engine.setRules(withTest);
    // Posted at the HID level, ahead of the session taps, so the key travels the same way as a
    // typed one. If an event cannot be created it is skipped, no F14 is seen and the test fails.
    for (bool down : {true, false})
        if (auto e = services_.events->createKeyboardEvent(nullptr, static_cast<std::uint16_t>(kF13), down))
            services_.events->post(ev::TapLocation::hid, *e);
    runtime::mainQueue().postAfter(kSelfTestWait, [counter, done = std::move(done)] {
        // Both halves count. One F14 and no F13 passes; an F14 together with an F13 fails, because
        // the original key got through as well.
        const bool passed = counter->f14.load() >= 1 && counter->f13.load() == 0;
        counter->stop();
        done(passed);
    });
}

void InputController::selfTest() {
    if (!runner().isRunning()) {
        selfTestResult.set(std::string(notRunningText));
        return;
    }
    // The shown text doubles as the mark that a test is running, so a second click during the wait
    // does nothing.
    if (selfTestResult.get() == std::string(testingText)) return;
    selfTestResult.set(std::string(testingText));
    verifyRemapping(runner(), *engine_, settings.get().rules, [weak = weak_from_this()](bool passed) {
        auto self = weak.lock();
        if (!self) return;
        // Takes the test rule out again. The rules are read now and not kept from the start, since
        // they may have been edited during the wait.
        self->engine_->setRules(self->settings.get().rules);
        self->selfTestResult.set(std::string(passed ? passedText : failedText));
    });
}

void InputController::verifyForSetup(std::function<void(bool)> done) {
    const auto& host = *services_.host;
    if (!host.canListenToEvents() || !host.isAccessibilityTrusted()) {
        // Posted and not called directly, so the caller's callback does not run while this
        // function is still on the stack.
        runtime::mainQueue().post([done = std::move(done)] { done(false); });
        return;
    }
    // The check uses an engine, poster and runner of its own, which leaves the controller's rules
    // and status untouched.
    auto engine = std::make_shared<inputcore::RemapEngine>();
    auto poster = std::make_shared<inputcore::EventPoster>(services_.events, services_.host, services_.processes);
    auto runner = EventTapRunner::make(engine, poster, services_.host, services_.events);
    if (runner->start() != EventTapRunner::StartResult::running) {
        runner->stop();
        runtime::mainQueue().post([done = std::move(done)] { done(false); });
        return;
    }
    // The callback owns the runner, engine and poster, since this function returns long before the
    // result arrives. With no rules passed in, the test rule is the only one in force.
    verifyRemapping(*runner, *engine, {}, [runner, engine, poster, done = std::move(done)](bool passed) {
        runner->stop();
        done(passed);
    });
}

runtime::Task<bool> InputController::verifyForSetup() {
    // The coroutine's frame holds this pointer, so the controller lives until the result has come
    // back.
    auto self = shared_from_this();
    auto start = [self](std::function<void(bool)> resume) { self->verifyForSetup(std::move(resume)); };
    auto awaiter = runtime::awaitCallback<bool>(start);
    const bool passed = co_await awaiter;
    co_return passed;
}

// ---- Rule editing, presets and import

bool runsShellCommand(const Rule& rule) {
    // Either output is enough: a rule whose tap is harmless but whose hold runs a command counts
    // too.
    return rule.tap.kind() == inputcore::Output::Kind::shell ||
           (rule.hold && rule.hold->kind() == inputcore::Output::Kind::shell);
}

void InputController::save(const Rule& rule) {
    InputSettings s = settings.get();
    // A rule with a known id is replaced where it stands and keeps its place in the list; any
    // other goes to the end.
    auto it = std::find_if(s.rules.begin(), s.rules.end(), [&](const Rule& r) { return r.id == rule.id; });
    if (it != s.rules.end()) *it = rule;
    else s.rules.push_back(rule);
    settings.set(std::move(s));
}

void InputController::remove(const support::UUID& id) {
    InputSettings s = settings.get();
    // If no rule has this id, the settings stay equal and settingsChanged neither saves nor
    // applies.
    std::erase_if(s.rules, [&](const Rule& r) { return r.id == id; });
    settings.set(std::move(s));
}

void InputController::apply(const inputcore::InputPreset& preset) {
    settings.set(inputcore::InputPresets::apply(preset, settings.get()));
}

void InputController::importKarabiner(std::optional<std::filesystem::path> file) {
    // Without a path the person is asked for one. If there is no chooser, or nothing was chosen,
    // the function ends and an earlier report stays as it was.
    if (!file) {
        if (services_.showWindow) services_.showWindow();
        if (!services_.chooseFile) return;
        // The person's home as the shell hands it (none: the panel's own first folder).
        const std::filesystem::path home = services_.homeFolder ? services_.homeFolder() : std::filesystem::path();
        const std::filesystem::path folder = home / ".config" / "karabiner";
        std::error_code ec;
        file = services_.chooseFile(std::filesystem::is_directory(folder, ec) ? folder : home, importPanelMessage);
        if (!file) return;
    }
    auto fail = [this](const char* text) { importReport.set(ImportReport{0, 0, 0, {}, std::string(text)}); };
    bool tooLarge = false;
    const auto bytes = readSmallFile(*file, importSizeLimit, tooLarge);
    if (!bytes) return fail(tooLarge ? importTooLargeText : importUnreadableText);
    // The file is read for the ANSI layout whatever keyboards are attached.
    auto parsed = inputcore::KarabinerImport::parse(*bytes, {inputcore::KeyboardLayout::ansi});
    if (!parsed) {
        return fail(parsed.error().kind == inputcore::KarabinerImport::ImportError::Kind::nothingFound
                        ? importNothingFoundText
                        : importUnreadableText);
    }
    // All changes go into this copy, which is set once near the end, so a whole import makes one
    // save and one restart of the parts.
    InputSettings s = settings.get();
    ImportReport report;
    std::int64_t alreadyRules = 0; // rules and key replacements the settings already hold
    std::int64_t alreadyKeys = 0;
    std::vector<Rule> incoming;
    for (const auto& rule : parsed->rules) {
        const auto same = [&](const Rule& r) { return inputcore::KarabinerImport::sameEffect(r, rule); };
        // Compared with the rules taken earlier from the same file as well, so a rule that stands
        // there twice comes in once and its second copy is counted as a duplicate.
        if (std::any_of(s.rules.begin(), s.rules.end(), same) || std::any_of(incoming.begin(), incoming.end(), same)) {
            ++alreadyRules;
            continue;
        }
        // A command line from a file is not run before the user has read it: such a rule comes
        // in switched off, and the rules list shows the warning beside it.
        Rule added = rule;
        if (runsShellCommand(added)) added.enabled = false;
        incoming.push_back(std::move(added));
    }
    for (const auto& m : parsed->hidMappings) {
        if (std::find(s.hidMappings.begin(), s.hidMappings.end(), m) != s.hidMappings.end()) {
            ++alreadyKeys;
            continue;
        }
        // Goes into the copy before the room for rules is measured below, so key replacements take
        // their space first.
        s.hidMappings.push_back(m);
        ++report.hid;
    }
    // What the settings may hold after an import, so that every recipe, backup and take can keep
    // them and the rules made by hand still fit: the rules that would pass it stay out.
    const std::size_t kept = keptOfImport(s, incoming);
    // With 40 new rules and room for 35, 5 are refused. If the parser had skipped 2 itself, the
    // report says 7 skipped.
    const std::size_t refused = incoming.size() - kept;
    for (std::size_t i = 0; i < kept; ++i) s.rules.push_back(std::move(incoming[i]));
    report.added = static_cast<std::int64_t>(kept);
    settings.set(std::move(s));
    report.skipped = parsed->skipped + static_cast<std::int64_t>(refused);
    // Comes before the parser's own notes, so it is still drawn when the card cuts a long list.
    if (refused > 0) report.warnings.push_back(importBeyondRoomText(refused));
    report.warnings.insert(report.warnings.end(), parsed->warnings.begin(), parsed->warnings.end());
    report.duplicates = parsed->duplicates + alreadyRules + alreadyKeys;
    auto already = [&](std::int64_t n, const char* one, const char* many, const char* how) {
        if (n > 0)
            report.warnings.push_back("Left out " + std::to_string(n) + " " + (n == 1 ? one : many) +
                                      " already there (" + how + ").");
    };
    already(alreadyRules, "rule", "rules", "the same keys, keyboards, action and apps");
    already(alreadyKeys, "key replacement", "key replacements", "the same key for the same key");
    importReport.set(std::move(report));
}

bool InputController::fitsAfterImport(const InputSettings& s) const {
    namespace bounds = support::storebounds;
    const auto part = support::encodeJSON(s);
    const auto file = store_.storedBytes(s);
    // Both limits must hold: the encoded settings alone, and the whole file as the store would
    // write it. Settings that cannot be encoded count as not fitting.
    return part && file && part->size() <= bounds::keysPartAfterImports && *file <= bounds::inputFileAfterImports;
}

// Searches by halving, which relies on the size growing with each added rule. With 10 rules of
// which 6 fit, it tries 5 (fits), 7 (too much) and 6 (fits), then stops because 6 and 7 are
// neighbors.
std::size_t InputController::keptOfImport(const InputSettings& base, const std::vector<Rule>& incoming) const {
    auto with = [&](std::size_t count) {
        InputSettings s = base;
        s.rules.insert(s.rules.end(), incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
        return fitsAfterImport(s);
    };
    if (with(incoming.size())) return incoming.size();
    // The longest run of the file's rules, in its order, that still fits.
    std::size_t fits = 0, passes = incoming.size();
    while (passes - fits > 1) {
        const std::size_t middle = fits + (passes - fits) / 2;
        (with(middle) ? fits : passes) = middle;
    }
    // When even the first rule is too much, or the base is already over the limits, the answer is
    // 0.
    return with(fits) ? fits : 0;
}

std::string InputController::importBeyondRoomText(std::size_t refused) {
    namespace bounds = support::storebounds;
    return "Skipped " + support::groupedCount(refused) + (refused == 1 ? " rule" : " rules") +
           ": the key and mouse settings an import fills are kept under " +
           support::groupedCount(bounds::keysPartAfterImports / bounds::KiB) +
           " KB, so that every recipe and backup can keep them, and " + (refused == 1 ? "it" : "these") +
           " would pass it. Remove rules you no longer use, then import again.";
}

} // namespace input
