// The remap engine driven by scripts in Fixtures/engine: rules, then input events with their
// virtual times, each followed by the decision it must give.
//
//   rule key:79 tap=chord:53 hold=mods:+⌃ holdMs=250     a rule in short form (below)
//   rule {"trigger":{"key":{"_0":79}},"tap":{…}}          a rule in its stored JSON form
//   clear                                                 no rules
//   app com.apple.Terminal | app none                     the frontmost application from now on
//   kbd 41 | kbd none                                     the keyboard type of key events from now on
//   1.000 down key:79 +⌃ [app=…] [kbd=…]                  an event (down, up, repeat) → its decision
//   1.250 tick                                            the hold timer → its emits
//   deadline | layers | release | pause on | pause off
//
// Short rule words: key:N / mouse:N / logi:N (the trigger), tap=OUT, hold=OUT, mods=+⌘,
// extra (extra modifiers allowed), holdMs=N, layer=NAME, only=a,b / except=a,b (scope),
// layouts=ansi,iso, kbd=40,41, off (disabled), name=TEXT. OUT is chord:KEY[+mods], mods:+⌃,
// layer:NAME, media:NAME, mouse:N, command:ID, openApp:ID, openURL:URL, shell:TEXT, text:TEXT,
// seq:KEY[+mods],KEY[+mods],… or nothing.

#include "ScriptSupport.h"

#include "InputCore/InputPresets.h"
#include "InputCore/InputSettings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace inputcore;

namespace scripts {

// Empty items between separators are kept, but an empty last one is dropped: "a,,b" gives three
// items, "a," gives one and an empty string gives none.
std::vector<std::string> splitList(const std::string& s, char sep = ',') {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// The plus sign stays on the second part because parseMods strips it: "8+⌘" becomes key 8 with
// command.
Chord parseChord(const std::string& s) {
    auto plus = s.find('+');
    if (plus == std::string::npos) return {std::stoll(s), Mods()};
    return {std::stoll(s.substr(0, plus)), parseMods(s.substr(plus))};
}

Output parseOutput(const std::string& s) {
    if (s == "nothing") return Output::nothing();
    auto colon = s.find(':');
    // Only the first colon separates the kind from its argument, so "text:a:b" yields the text
    // "a:b". A word without a colon gets an empty argument.
    const std::string kind = s.substr(0, colon), arg = colon == std::string::npos ? "" : s.substr(colon + 1);
    if (kind == "chord") return Output::chord(parseChord(arg));
    if (kind == "mods") return Output::modifiers(parseMods(arg));
    if (kind == "layer") return Output::layer(arg);
    // An unknown media name leaves the loop without returning, matches no later kind and reaches
    // the throw at the end.
    if (kind == "media") {
        for (MediaKey k : media::allCases)
            if (media::name(k) == arg) return Output::media(k);
    }
    if (kind == "mouse") return Output::mouseButton(std::stoll(arg));
    if (kind == "command") return Output::command(arg);
    if (kind == "openApp") return Output::openApp(arg);
    if (kind == "openURL") return Output::openURL(arg);
    if (kind == "shell") return Output::shell(arg);
    if (kind == "text") return Output::text(arg);
    if (kind == "seq") {
        std::vector<Chord> chords;
        for (const auto& c : splitList(arg)) chords.push_back(parseChord(c));
        return Output::sequence(chords);
    }
    throw std::runtime_error("not an output: " + s);
}

// A rule from its stored JSON form or the short form.
Rule parseRule(const std::string& text) {
    // A leading brace selects the stored JSON form, which is decoded whole; splitting it into
    // words would break any value that contains spaces.
    if (text.starts_with("{")) {
        auto r = support::decodeJSON<Rule>(text);
        if (!r) throw std::runtime_error("bad rule: " + r.error().describe());
        return *r;
    }
    auto w = words(text);
    // The first word must be the trigger. A rule that names no tap output keeps "nothing", and the
    // remaining words may come in any order.
    Rule r("", parseTrigger(w.at(0)), Mods(), Output::nothing());
    for (std::size_t i = 1; i < w.size(); ++i) {
        const std::string& word = w[i];
        auto eq = word.find('=');
        // The split is at the first equals sign, so a value may contain more of them. Bare words
        // such as "extra" and "off" become the key, with an empty value.
        const std::string key = word.substr(0, eq), value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (key == "tap") r.tap = parseOutput(value);
        else if (key == "hold") r.hold = parseOutput(value);
        else if (key == "mods") r.requiredMods = parseMods(value);
        else if (key == "extra") r.allowExtraModifiers = true;
        else if (key == "holdMs") r.holdMs = std::stoll(value);
        else if (key == "layer") r.layer = value;
        else if (key == "only") r.scope = {Scope::Mode::only, splitList(value)};
        else if (key == "except") r.scope = {Scope::Mode::except, splitList(value)};
        else if (key == "layouts") {
            // Layouts and keyboard types are appended, so repeating the word adds to the list,
            // while repeating tap or holdMs replaces the earlier value.
            for (const auto& l : splitList(value)) r.layouts.push_back(*support::fromRawValue<KeyboardLayout>(l));
        } else if (key == "kbd") {
            for (const auto& k : splitList(value)) r.keyboardTypes.push_back(std::stoll(k));
        } else if (key == "off") r.enabled = false;
        else if (key == "name") r.name = value;
        else throw std::runtime_error("unknown rule word: " + word);
    }
    return r;
}

} // namespace scripts

namespace {

// Three decimals give deadlines a fixed text form, so 1.25 is compared as "1.250".
std::string seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", t);
    return buf;
}

// One engine and the world around it for a script case.
class EngineWorld {
  public:
    // Starts a case from nothing: a new engine, no rules, no frontmost application and no keyboard
    // type. The dirty flag can be false because the new engine and the empty rule list already
    // agree.
    void reset() {
        engine_ = std::make_unique<RemapEngine>();
        reports_.clear();
        // The callback belongs to the engine, so it has to be set again for each new one. It only
        // collects text here; step() adds it to the output of the step that caused it.
        engine_->setOnPanicChange([this](bool paused) { reports_.push_back(paused ? "paused" : "running"); });
        rules_.clear();
        dirty_ = false;
        app_.reset();
        kbd_.reset();
    }

    // Runs one script line and returns the lines it should be compared with. Lines that only set
    // up the world return nothing, and the others go to the engine and return its answer as text.
    std::vector<std::string> step(const std::string& line) {
        auto w = scripts::words(line);
        const std::string& head = w.at(0);
        if (head == "rule") {
            // Skips the five characters of "rule " and passes on the rest of the raw line, so JSON
            // with spaces arrives intact.
            rules_.push_back(scripts::parseRule(line.substr(5)));
            dirty_ = true;
            return {};
        }
        if (head == "preset") {
            // The preset is applied on top of the rules gathered so far, and the resulting list
            // replaces them. An id that matches no preset leaves the list as it was.
            InputSettings s;
            s.rules = rules_;
            for (const auto& p : InputPresets::all())
                if (p.id == w.at(1)) s = InputPresets::apply(p, s);
            rules_ = s.rules;
            dirty_ = true;
            return {};
        }
        if (head == "clear") {
            rules_.clear();
            dirty_ = true;
            return {};
        }
        if (head == "app") {
            // This is the default for later events; an app= word on an event overrides it for that
            // event alone.
            app_ = w.at(1) == "none" ? std::nullopt : std::optional<std::string>(w.at(1));
            return {};
        }
        if (head == "kbd") {
            kbd_ = w.at(1) == "none" ? std::nullopt : std::optional<std::int64_t>(std::stoll(w.at(1)));
            return {};
        }
        // Rules are handed over only when a line needs the engine, so a run of rule lines arrives
        // as one complete list instead of one replacement per line.
        applyRules();
        std::vector<std::string> out;
        if (head == "deadline") {
            auto d = engine_->nextDeadline();
            // A missing deadline prints "none", which keeps it apart from a deadline at zero.
            out.push_back(d ? seconds(*d) : "none");
        } else if (head == "layers") {
            std::string s;
            for (const auto& l : engine_->layers()) s += (s.empty() ? "" : ",") + l;
            out.push_back(s.empty() ? "none" : s);
        } else if (head == "release") {
            out.push_back(scripts::describe(engine_->releaseAll()));
        } else if (head == "pause") {
            out.push_back(scripts::describe(engine_->setPaused(w.at(1) == "on")));
        } else if (w.size() >= 2 && w[1] == "tick") {
            out.push_back(scripts::describe(engine_->tick(std::stod(head))));
        } else {
            out.push_back(scripts::describe(engine_->handle(event(w))));
        }
        // Pause reports follow the decision, whatever the order inside the engine, and are cleared
        // so that they do not show up again under the next step.
        for (const auto& r : reports_) out.push_back("reported " + r);
        reports_.clear();
        return out;
    }

  private:
    void applyRules() {
        // Calls setRules only after a change, so ordinary events do not replace the rules while
        // keys are held.
        if (!dirty_) return;
        engine_->setRules(rules_);
        dirty_ = false;
    }

    InputEvent event(const std::vector<std::string>& w) {
        InputEvent e;
        e.time = std::stod(w.at(0));
        const std::string& kind = w.at(1);
        // A repeat is a down event with the isRepeat mark. The check two lines below rejects other
        // words, which would otherwise pass as down.
        e.kind = kind == "up" ? InputEvent::Kind::up : InputEvent::Kind::down;
        e.isRepeat = kind == "repeat";
        if (kind != "up" && kind != "down" && kind != "repeat") throw std::runtime_error("not an event: " + kind);
        e.trigger = scripts::parseTrigger(w.at(2));
        e.bundle = app_;
        // The current keyboard type goes to key events only; mouse and logi events carry none
        // unless they have their own kbd= word.
        if (e.trigger.kind == Trigger::Kind::key) e.keyboardType = kbd_;
        for (std::size_t i = 3; i < w.size(); ++i) {
            // Modifiers replace the whole set, so two plus words on one event do not add up; "+⌃⌘"
            // is the way to give both.
            if (w[i].starts_with("+")) e.mods = scripts::parseMods(w[i]);
            else if (w[i].starts_with("app=")) e.bundle = w[i].substr(4);
            else if (w[i].starts_with("kbd=")) e.keyboardType = std::stoll(w[i].substr(4));
            else throw std::runtime_error("unknown event word: " + w[i]);
        }
        return e;
    }

    std::unique_ptr<RemapEngine> engine_;
    // Filled by the engine's callback and emptied at the end of each step that reaches the engine.
    std::vector<std::string> reports_;
    std::vector<Rule> rules_;
    // True while rules_ holds changes the engine has not been given.
    bool dirty_ = false;
    std::optional<std::string> app_;
    std::optional<std::int64_t> kbd_;
};

class EngineScripts : public ::testing::TestWithParam<const char*> {};

} // namespace

// The parameter is the script's file name without its extension. The world is reset once before
// the run and again at each case line, so state does not leak from one case into the next.
TEST_P(EngineScripts, Run) {
    EngineWorld world;
    world.reset();
    scripts::run(
        std::string(QUENDAL_FIXTURES) + "/engine/" + GetParam() + ".script", [&](const std::string&) { world.reset(); },
        [&](const std::string& s) { return world.step(s); });
}

INSTANTIATE_TEST_SUITE_P(RemapEngine, EngineScripts,
                         ::testing::Values("matching", "taphold", "layers", "panic", "outputs", "presets"));

TEST(RemapEngine, MatchingOrderPutsLayersAndScopesFirst) {
    Rule a("A", Trigger::key(1), Mods(), Output::text("A"));
    Rule b("B", Trigger::key(1), Mods(), Output::text("B"), std::nullopt, {Scope::Mode::only, {"x"}}, "l");
    Rule c("C", Trigger::key(1), Mods(), Output::text("C"), std::nullopt, {Scope::Mode::except, {"y"}});
    Rule d("D", Trigger::key(1), Mods(), Output::text("D"), std::nullopt, {}, "l");
    Rule off("Off", Trigger::key(1), Mods(), Output::text("Off"));
    // The disabled rule is listed first and matches the key, so it would win over A if the engine
    // did not skip it.
    off.enabled = false;
    // Rule order is only seen through which rule wins: with the layer active and app x in
    // front, B wins; without x, D; without the layer, C; with y in front, A.
    RemapEngine engine({off, a, b, c, d});
    auto typed = [&](std::optional<std::string> app) {
        InputEvent e{InputEvent::Kind::down, Trigger::key(1), Mods(), app, 1.0, false, std::nullopt};
        auto decision = engine.handle(e);
        // The key is released after each press, so the next call starts with it up.
        engine.handle({InputEvent::Kind::up, Trigger::key(1), Mods(), app, 1.1, false, std::nullopt});
        return scripts::describe(decision);
    };
    // With y in front, C is excluded, and B and D lack their layer, which leaves A.
    EXPECT_EQ(typed("y"), "swallow: text “A”");
    // A and C both match here, and A is listed first, so C can win only because it has a scope.
    EXPECT_EQ(typed("x"), "swallow: text “C”");
    RemapEngine layered({off, a, b, c, d, Rule("L", Trigger::key(2), Mods(), Output::layer("l"))});
    // Key 2 is pressed and not released, which keeps layer "l" active for the checks below.
    layered.handle({InputEvent::Kind::down, Trigger::key(2), Mods(), std::nullopt, 1.0, false, std::nullopt});
    auto with = [&](std::optional<std::string> app) {
        auto d = layered.handle({InputEvent::Kind::down, Trigger::key(1), Mods(), app, 1.0, false, std::nullopt});
        layered.handle({InputEvent::Kind::up, Trigger::key(1), Mods(), app, 1.1, false, std::nullopt});
        return scripts::describe(d);
    };
    EXPECT_EQ(with("x"), "swallow: text “B”");
    // C also matches with z in front, but D wins: a layer counts for more than a scope. B beats D
    // above because it has both.
    EXPECT_EQ(with("z"), "swallow: text “D”");
}
