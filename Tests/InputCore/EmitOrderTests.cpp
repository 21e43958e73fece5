// Emits are decided and posted as one ordered step: a release decided on the tap thread while
// the hold timer is still posting its press is posted after that press, and nothing synthetic
// stays down after stop, pause or a release of everything. The race is made deterministic by an
// event system that lets the user's key-up arrive while the timer's first event is being posted.

#include "InputTestHost.h"

#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/InputPresets.h"
#include "Platform/Events/EventSystem.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <functional>

using namespace inputcore;
namespace ev = platform::events;

namespace {

constexpr std::uint16_t kF18 = 79;

// Forwards to the simulated system; `onPost` runs once, on the first posted event it accepts,
// before that event enters the system.
class CuttingInEventSystem final : public ev::EventSystem {
  public:
    explicit CuttingInEventSystem(std::shared_ptr<ev::SimulatedEventSystem> inner) : inner_(std::move(inner)) {}

    std::function<bool(const ev::SystemEvent&)> onPost;

    std::optional<ev::EventSource> createSource(ev::EventSourceState s) override { return inner_->createSource(s); }
    std::optional<ev::SystemEvent> createEvent(const ev::EventSource* s) override { return inner_->createEvent(s); }
    std::optional<ev::SystemEvent> createKeyboardEvent(const ev::EventSource* s, std::uint16_t code,
                                                       bool down) override {
        return inner_->createKeyboardEvent(s, code, down);
    }
    std::optional<ev::SystemEvent> createMouseEvent(const ev::EventSource* s, ev::SystemEventType t,
                                                    ev::EventLocation at, std::uint32_t button) override {
        return inner_->createMouseEvent(s, t, at, button);
    }
    std::optional<ev::SystemEvent> createSystemDefinedEvent(ev::EventLocation at, std::uint64_t flags, double time,
                                                            std::int64_t window, std::int16_t subtype, std::int64_t d1,
                                                            std::int64_t d2) override {
        return inner_->createSystemDefinedEvent(at, flags, time, window, subtype, d1, d2);
    }
    void post(ev::TapLocation location, const ev::SystemEvent& event) override {
        if (onPost && onPost(event)) onPost = nullptr;
        inner_->post(location, event);
    }
    std::shared_ptr<ev::EventTap> createTap(ev::TapLocation l, ev::TapPlacement p, ev::TapOptions o, std::uint64_t mask,
                                            ev::EventTapCallback cb) override {
        return inner_->createTap(l, p, o, mask, std::move(cb));
    }

  private:
    std::shared_ptr<ev::SimulatedEventSystem> inner_;
};

struct OrderWorld {
    runtime::TestRuntime rt;
    std::shared_ptr<ev::SimulatedEventSystem> system = ev::SimulatedEventSystem::make();
    std::shared_ptr<CuttingInEventSystem> cutting = std::make_shared<CuttingInEventSystem>(system);
    ev::SimulatedInputDevices devices{system};
    std::shared_ptr<TestInputHost> host = std::make_shared<TestInputHost>();
    std::shared_ptr<RemapEngine> engine = std::make_shared<RemapEngine>();
    std::shared_ptr<EventPoster> poster =
        std::make_shared<EventPoster>(cutting, host, platform::processes::SimulatedProcessRunner::make());
    std::shared_ptr<EventTapRunner> runner = EventTapRunner::make(engine, poster, host, cutting);

    explicit OrderWorld(const char* preset) {
        InputSettings s;
        s = InputPresets::apply(*InputPresets::find(preset), s);
        engine->setRules(s.rules);
        EXPECT_EQ(runner->start(), EventTapRunner::StartResult::running);
    }
    ~OrderWorld() { runner->stop(); }

    void at(double t) {
        const double now = static_cast<double>(runtime::clock().uptimeNanos()) / 1e9;
        if (t > now) rt.advance(runtime::seconds(t - now));
        rt.runUntilIdle();
    }

    // The modifiers the synthetic flag events leave down, after everything delivered so far.
    std::uint64_t syntheticFlags() {
        std::uint64_t flags = 0;
        for (const auto& e : system->delivered())
            if (e.type == ev::SystemEventType::flagsChanged &&
                e.integerField(ev::EventField::sourceUserData) == EventPoster::marker)
                flags = e.flags & (ev::EventFlags::control | ev::EventFlags::alternate | ev::EventFlags::shift |
                                   ev::EventFlags::command);
        return flags;
    }
    std::vector<std::string> syntheticFlagEvents() {
        std::vector<std::string> out;
        for (const auto& e : system->delivered())
            if (e.type == ev::SystemEventType::flagsChanged &&
                e.integerField(ev::EventField::sourceUserData) == EventPoster::marker)
                out.push_back(std::to_string(e.integerField(ev::EventField::keyboardKeycode)) +
                              ((e.flags & ev::EventFlags::control) ? " down" : " up"));
        return out;
    }
};

bool isSyntheticControlDown(const ev::SystemEvent& e) {
    return e.type == ev::SystemEventType::flagsChanged && (e.flags & ev::EventFlags::control) &&
           e.integerField(ev::EventField::sourceUserData) == EventPoster::marker;
}

} // namespace

// The timer decides the hold's Control-down; while it is posting it, the user lets go of the key
// on the tap thread. The release must reach the system after the press, or Control stays down.
TEST(EmitOrder, KeyUpCuttingIntoTheHoldTimersPostComesAfterIt) {
    OrderWorld w("caps-esc-ctrl");
    w.cutting->onPost = [&](const ev::SystemEvent& e) {
        if (!isSyntheticControlDown(e)) return false;
        w.devices.keyUp(kF18); // delivered through the tap while the press is still unposted
        return true;
    };
    w.at(10.0);
    w.devices.keyDown(kF18);
    w.at(10.3);
    EXPECT_EQ(w.syntheticFlagEvents(), (std::vector<std::string>{"59 down", "59 up"}));
    EXPECT_EQ(w.syntheticFlags(), 0u);
}

// The other way round: the key-up comes first, and the timer queued for its deadline then finds
// nothing to do; the tap is posted whole and nothing is held.
TEST(EmitOrder, KeyUpBeforeTheTimerIsATapAndTheTimerDoesNothing) {
    struct Case {
        double upAt;
        std::vector<std::string> flags;
    };
    const Case cases[] = {
        {10.150, {}},                   // released before the deadline: a tap
        {10.199, {}},                   // a moment before the deadline
        {10.250, {"59 down", "59 up"}}, // after the timer: a hold, then its release
    };
    for (const auto& c : cases) {
        OrderWorld w("caps-esc-ctrl");
        w.at(10.0);
        w.devices.keyDown(kF18);
        w.at(c.upAt);
        w.devices.keyUp(kF18);
        w.at(10.5);
        EXPECT_EQ(w.syntheticFlagEvents(), c.flags) << c.upAt;
        EXPECT_EQ(w.syntheticFlags(), 0u) << c.upAt;
    }
}

// However the held state ends, nothing synthetic is left down, and a timer armed before the
// end posts nothing after it.
TEST(EmitOrder, NothingStaysDownAfterStopPauseOrRelease) {
    enum class End { stop, pause, releaseAll };
    for (End end : {End::stop, End::pause, End::releaseAll}) {
        OrderWorld w("caps-hyper");
        w.at(10.0);
        w.devices.keyDown(kF18);
        w.at(10.3); // held: Hyper down
        ASSERT_NE(w.syntheticFlags(), 0u);
        w.devices.keyUp(kF18);
        w.devices.keyDown(kF18); // pending again, its timer armed
        switch (end) {
        case End::stop: w.runner->stop(); break;
        case End::pause: w.runner->setPaused(true); break;
        case End::releaseAll: w.runner->releaseAll(); break;
        }
        w.at(11.0); // the old timer's due time passes
        EXPECT_EQ(w.syntheticFlags(), 0u) << static_cast<int>(end);
        if (end == End::stop) {
            EXPECT_EQ(w.syntheticFlagEvents().size() % 2, 0u);
        }
    }
}
