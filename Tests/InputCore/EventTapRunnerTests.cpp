// The event tap runner against the simulated event system, driven by scripts in Fixtures/tap:
// the user's keyboard and mouse act at virtual times, and each step lists what reached the
// applications (with the time it was made) and what the poster did besides.
//
//   rule … / preset … / clear                  rules, as in the engine scripts
//   start | stop | invert on|off | grant accessibility|monitoring on|off
//   front <bundle>|none                        an application comes to the front
//   10.000 down 79 | up 79 | repeat 0          keys (modifier keys give flags-changed events)
//   10.000 mdown 2 | mup 2                     mouse buttons
//   10.000 scroll 3 [continuous]               the wheel
//   10.000 logi down 0x53 | logi up 0x53       a Logitech button through process()
//   10.300 wait                                virtual time passes (timers fire)
//   seen                                       foreign events counted, keyboard types seen

#include "InputTestHost.h"
#include "ScriptSupport.h"

#include "InputCore/EventPoster.h"
#include "InputCore/EventTapRunner.h"
#include "InputCore/InputPresets.h"
#include "Platform/Events/InputDevices.h"
#include "Platform/Processes/SimulatedProcessRunner.h"
#include "Runtime/Runtime.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace inputcore;
namespace ev = platform::events;
namespace pp = platform::processes;

namespace scripts {
// Declared here by hand, so it has to be kept in step with the definition; a changed parameter
// type shows up only when linking.
Rule parseRule(const std::string& text); // RemapEngineTests.cpp
}

namespace {

// Three decimals give milliseconds, so 10.3 is written as "10.300". The scripts' expected lines
// depend on this exact form.
std::string seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

// The order of the signs is fixed by the code, so control with shift is always "⌃⇧". Bits not
// listed here are left out, and the result is empty when none is set, which lets describe() omit
// the part.
std::string flagsText(std::uint64_t f) {
    std::string s;
    if (f & ev::EventFlags::control) s += "⌃";
    if (f & ev::EventFlags::alternate) s += "⌥";
    if (f & ev::EventFlags::shift) s += "⇧";
    if (f & ev::EventFlags::command) s += "⌘";
    if (f & ev::EventFlags::secondaryFn) s += "fn";
    if (f & ev::EventFlags::alphaShift) s += "⇪";
    return s;
}

std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        // ASCII goes through as one byte. Below 0x800 two bytes are needed: "é" is 0xE9, which
        // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Three bytes carry 4, 6 and 6 bits: "✓" is 0x2713 and becomes E2 9C 93.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// One line per event that reached the applications.
std::string describe(const ev::SystemEvent& e) {
    using T = ev::SystemEventType;
    // Timestamps are in nanoseconds of virtual time, so 10300000000 is written as "10.300".
    std::string s = seconds(static_cast<double>(e.timestamp) / 1e9) + " ";
    const auto code = std::to_string(e.integerField(ev::EventField::keyboardKeycode));
    const auto button = std::to_string(e.integerField(ev::EventField::mouseButtonNumber));
    switch (e.type) {
    case T::keyDown: s += "keyDown " + code; break;
    case T::keyUp: s += "keyUp " + code; break;
    case T::flagsChanged: s += "flags " + code; break;
    case T::leftMouseDown: s += "leftMouseDown " + button; break;
    case T::leftMouseUp: s += "leftMouseUp " + button; break;
    case T::rightMouseDown: s += "rightMouseDown " + button; break;
    case T::rightMouseUp: s += "rightMouseUp " + button; break;
    case T::otherMouseDown: s += "otherMouseDown " + button; break;
    case T::otherMouseUp: s += "otherMouseUp " + button; break;
    case T::scrollWheel: {
        char buf[96];
        // The three numbers are the wheel's whole, point and fixed-point deltas. They are printed
        // side by side because each is a separate field of the event, and a change to one need not
        // show in the others. %g leaves out trailing zeros, so 3.0 is written as "3".
        std::snprintf(buf, sizeof buf, "scroll %lld/%lld/%g",
                      static_cast<long long>(e.integerField(ev::EventField::scrollDeltaAxis1)),
                      static_cast<long long>(e.integerField(ev::EventField::scrollPointDeltaAxis1)),
                      e.doubleField(ev::EventField::scrollFixedPtDeltaAxis1));
        s += buf;
        break;
    }
    case T::systemDefined: {
        char buf[96];
        std::snprintf(buf, sizeof buf, "systemDefined %d data1=0x%llx data2=%lld flags=0x%llx", e.subtype,
                      static_cast<unsigned long long>(e.data1), static_cast<long long>(e.data2),
                      static_cast<unsigned long long>(e.flags));
        // Returns early because the flags are already printed in hexadecimal and must not be added
        // again as signs. The marker's "Q" therefore has to be appended here too.
        return s + buf + (e.integerField(ev::EventField::sourceUserData) == EventPoster::marker ? " Q" : "");
    }
    // A type without its own case is still reported by number, so an unexpected event shows up in
    // a script's output.
    default: s += "type " + std::to_string(static_cast<std::uint32_t>(e.type)); break;
    }
    if (const auto f = flagsText(e.flags); !f.empty()) s += " " + f;
    if (e.type == T::keyDown || e.type == T::keyUp) {
        // Text and the repeat mark are added for key events only, after the flags, so the order in
        // a line is time, type, code, flags, text, repeat and "Q".
        if (!e.unicodeString.empty()) s += " “" + utf8(e.unicodeString) + "”";
        if (e.integerField(ev::EventField::keyboardAutorepeat)) s += " repeat";
    }
    // "Q" tells events carrying the poster's marker from the user's own events that were let
    // through.
    if (e.integerField(ev::EventField::sourceUserData) == EventPoster::marker) s += " Q";
    return s;
}

// Holds everything one script acts on. reset() rebuilds it from nothing, and step() carries out
// one line and returns what it caused as text.
class TapWorld {
  public:
    TapWorld() : rt_(std::make_unique<runtime::TestRuntime>()) { reset(); }
    ~TapWorld() { runner_.reset(); }

    void reset() {
        // The runner is stopped and released while its runtime, poster and event system still
        // exist.
        if (runner_) runner_->stop();
        runner_.reset();
        // Released before the next line on purpose: assigning straight away would construct the
        // new runtime while the old one is alive and destroy the old one afterwards.
        rt_.reset();
        rt_ = std::make_unique<runtime::TestRuntime>();
        system_ = ev::SimulatedEventSystem::make();
        devices_ = std::make_unique<ev::SimulatedInputDevices>(system_);
        host_ = std::make_shared<TestInputHost>();
        processes_ = pp::SimulatedProcessRunner::make();
        // The stub does nothing and returns a default result, so no shell line really runs.
        // Scripts see the recorded call instead.
        processes_->install("/bin/zsh", [](const std::vector<std::string>&) { return pp::ProcessResult{}; });
        engine_ = std::make_shared<RemapEngine>();
        poster_ = std::make_shared<EventPoster>(system_, host_, processes_);
        commands_ = std::make_shared<std::vector<std::string>>();
        // The handler captures its own shared pointer to the list and not this object, so the list
        // lives as long as the handler does.
        poster_->setOnCommand([c = commands_](const std::string& id) { c->push_back(id); });
        runner_ = EventTapRunner::make(engine_, poster_, host_, system_);
        rules_.clear();
    }

    // The first word picks the action, and a line that starts with no known word is taken as a
    // timed one. The returned lines are grouped by kind, not by time: the step's own report, then
    // events, commands, opened things and processes. An empty line throws at w.at(0).
    std::vector<std::string> step(const std::string& line) {
        auto w = scripts::words(line);
        const std::string& head = w.at(0);
        std::vector<std::string> out;
        if (head == "rule") {
            // Skips the five characters of "rule " and passes the rest on unsplit. The engine is
            // given the whole list each time, so rules_ has to keep the earlier ones.
            rules_.push_back(scripts::parseRule(line.substr(5)));
            engine_->setRules(rules_);
        } else if (head == "preset") {
            // The preset is applied on top of the rules so far and its result replaces the list,
            // so preset and rule lines can be mixed in one script.
            InputSettings s;
            s.rules = rules_;
            s = InputPresets::apply(*InputPresets::find(w.at(1)), s);
            rules_ = s.rules;
            engine_->setRules(rules_);
        } else if (head == "clear") {
            rules_.clear();
            engine_->setRules(rules_);
        } else if (head == "start") {
            const auto result = runner_->start();
            // The tap count is reported with the result, so a script can tell a start that failed
            // from one that left taps behind.
            out.push_back(startText(result) + " (taps " + std::to_string(system_->tapCount()) + ")");
        } else if (head == "stop") {
            runner_->stop();
        } else if (head == "invert") {
            runner_->setInvertWheel(w.at(1) == "on");
        } else if (head == "grant") {
            (w.at(1) == "accessibility" ? host_->trusted : host_->listening) = w.at(2) == "on";
        } else if (head == "front") {
            host_->activate(w.at(1) == "none" ? std::nullopt : std::optional<std::string>(w.at(1)));
        } else if (head == "seen") {
            // Gives a line such as "events 4, keyboards 40×4": each keyboard type is followed by
            // how often it was seen.
            std::string s = "events " + std::to_string(runner_->eventsSeen()) + ", keyboards";
            for (auto [type, n] : runner_->keyboardTypesSeen())
                s += " " + std::to_string(type) + "×" + std::to_string(n);
            out.push_back(s);
        } else if (head == "failtap") {
            // Arms a failure for the next tap creation, so this line has to come before the start
            // it is meant for.
            system_->failNextTapCreation();
        } else if (head == "observers") {
            out.push_back("observers " + std::to_string(host_->liveObservers));
        } else if (head == "disable") {
            // "disable timeout" passes true and any other word passes false. The count is read
            // before the queue runs below, so it shows only the taps that are enabled again by the
            // time disableTaps() returns.
            system_->disableTaps(w.at(1) == "timeout");
            out.push_back(std::string("enabled taps ") + std::to_string(system_->enabledTapCount()));
        } else {
            timed(w);
        }
        // Timers that are due now run before anything is reported.
        rt_->runUntilIdle();
        for (const auto& e : system_->takeDelivered()) out.push_back(describe(e));
        for (const auto& c : *commands_) out.push_back("command " + c);
        // Commands and process calls are cleared by hand once reported, while the two take calls
        // empty their own lists. Without this a later step would report them again.
        commands_->clear();
        for (const auto& o : host_->takeOpened()) out.push_back("open " + o);
        for (const auto& call : processes_->calls()) {
            // "launch" is a process started through launching and "run" is any other. Arguments
            // are joined by single spaces, so the text does not show where one ends.
            std::string s = call.launched ? "launch" : "run";
            s += " " + call.executable;
            for (const auto& a : call.arguments) s += " " + a;
            out.push_back(s);
        }
        processes_->clearCalls();
        return out;
    }

  private:
    static std::string startText(EventTapRunner::StartResult r) {
        switch (r) {
        case EventTapRunner::StartResult::running: return "running";
        case EventTapRunner::StartResult::needsAccessibility: return "needsAccessibility";
        case EventTapRunner::StartResult::needsInputMonitoring: return "needsInputMonitoring";
        case EventTapRunner::StartResult::failed: return "failed";
        }
        // Reached only for a value outside the enumerators above.
        return "?";
    }

    // The first word is the time and the second the action. Time only moves forward: at 10.0,
    // "10.300 wait" advances 0.3 s, while a time already reached leaves the clock alone and the
    // action happens now.
    void timed(const std::vector<std::string>& w) {
        const double at = std::stod(w.at(0));
        const double now = static_cast<double>(runtime::clock().uptimeNanos()) / 1e9;
        if (at > now) rt_->advance(runtime::seconds(at - now));
        const std::string& what = w.at(1);
        // Base 0 takes the form from the prefix: "79" is decimal, "0x53" is 83, and a leading zero
        // means octal.
        auto number = [&](std::size_t i) { return std::stoll(w.at(i), nullptr, 0); };
        if (what == "down") devices_->keyDown(static_cast<std::uint16_t>(number(2)));
        else if (what == "up") devices_->keyUp(static_cast<std::uint16_t>(number(2)));
        else if (what == "repeat") devices_->keyDown(static_cast<std::uint16_t>(number(2)), true);
        else if (what == "mdown") devices_->buttonDown(static_cast<std::uint32_t>(number(2)));
        else if (what == "mup") devices_->buttonUp(static_cast<std::uint32_t>(number(2)));
        else if (what == "scroll") devices_->scroll(number(2), w.size() > 3 && w[3] == "continuous");
        else if (what == "logi") {
            // This button does not come through the simulated devices, so the event is filled in
            // by hand: the modifiers now held, cut down to Mods::main, the front application and
            // the virtual time in seconds. It then goes straight to process().
            InputEvent e;
            e.kind = w.at(2) == "down" ? InputEvent::Kind::down : InputEvent::Kind::up;
            e.trigger = Trigger::logi(number(3));
            e.mods = Mods::fromCG(devices_->flags()) & Mods::main;
            e.bundle = host_->front;
            e.time = static_cast<double>(runtime::clock().uptimeNanos()) / 1e9;
            runner_->process(e);
        } else if (what == "marked") {
            // An event another part of this application posted: it carries the marker.
            auto e = system_->createKeyboardEvent(nullptr, static_cast<std::uint16_t>(number(2)), true);
            e->setIntegerField(ev::EventField::sourceUserData, EventPoster::marker);
            system_->inject(*e);
        } else if (what != "wait") {
            // "wait" needs no action because the clock has already moved. Any other unknown word
            // throws, so a misspelt step cannot pass as one with no output.
            throw std::runtime_error("unknown step: " + what);
        }
    }

    // Members are destroyed in reverse order, so the runtime, declared first, outlives all the
    // others.
    std::unique_ptr<runtime::TestRuntime> rt_;
    std::shared_ptr<ev::SimulatedEventSystem> system_;
    std::unique_ptr<ev::SimulatedInputDevices> devices_;
    std::shared_ptr<TestInputHost> host_;
    std::shared_ptr<pp::SimulatedProcessRunner> processes_;
    std::shared_ptr<RemapEngine> engine_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<std::vector<std::string>> commands_;
    std::shared_ptr<EventTapRunner> runner_;
    std::vector<Rule> rules_;
};

class TapScripts : public ::testing::TestWithParam<const char*> {};

} // namespace

TEST_P(TapScripts, Run) {
    // One world serves the whole script file, and the first callback gives it a fresh start when
    // scripts::run calls for one. For the parameter "keys" the path ends in /tap/keys.script.
    TapWorld world;
    scripts::run(
        std::string(QUENDAL_FIXTURES) + "/tap/" + GetParam() + ".script", [&](const std::string&) { world.reset(); },
        [&](const std::string& s) { return world.step(s); });
}

// Each name is a file in the tap fixtures. A new script does not run until its name is added here.
INSTANTIATE_TEST_SUITE_P(EventTapRunner, TapScripts,
                         ::testing::Values("lifecycle", "keys", "taphold", "mouse", "poster", "scope"));
