/*
 * Replays text scripts against a step function and turns engine values into the text the scripts
 * compare. Each step line is followed by its expected lines, marked with "=", and a mismatch is
 * either reported at the step or, in bless mode, written back as the new expectation. The parsers
 * and describe() share one notation for modifiers, so a change to one side needs the same change
 * on the other and in the fixtures.
 */
#include "ScriptSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace scripts {

using namespace inputcore;

namespace {
// Unset, empty and "0" all mean off; other values turn on rewriting of expectations.
bool blessing() {
    const char* v = std::getenv("QUENDAL_BLESS");
    return v && *v && std::string(v) != "0";
}
} // namespace

void run(const std::string& path, const std::function<void(const std::string&)>& onCase, const StepRunner& step) {
    std::ifstream in(path);
    // A failed ASSERT returns from this function, which is why it has to return void.
    ASSERT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);

    std::vector<std::string> out;
    bool changed = false;
    for (std::size_t i = 0; i < lines.size();) {
        const std::string& line = lines[i];
        const std::size_t lineNo = i + 1;
        ++i;
        // The output copies steps, comments and blank lines as they are, so a blessed script
        // differs only in its expectations.
        out.push_back(line);
        if (line.empty() || line.starts_with("#")) continue;
        // Expectations are consumed together with their step below, so one met here follows a
        // blank line, a comment or the start of the file.
        if (line.starts_with("= ") || line == "=") {
            ADD_FAILURE_AT(path.c_str(), static_cast<int>(lineNo)) << "an expectation without a step";
            continue;
        }
        std::vector<std::string> expected;
        while (i < lines.size() && (lines[i].starts_with("= ") || lines[i] == "=")) {
            // A bare "=" stands for one empty line of output, which differs from having no
            // expectation at all.
            expected.push_back(lines[i].size() > 2 ? lines[i].substr(2) : "");
            ++i;
        }
        std::vector<std::string> actual;
        if (line.starts_with("case ")) {
            // A case line produces no output, so an expectation placed directly under it counts as
            // a mismatch.
            onCase(line.substr(5));
        } else {
            actual = step(line);
        }
        for (const auto& a : actual) out.push_back("= " + a);
        if (actual != expected) {
            changed = true;
            if (!blessing()) {
                std::ostringstream msg;
                msg << "step: " << line << "\n  expected:";
                for (const auto& e : expected) msg << "\n    " << e;
                msg << "\n  actual:";
                for (const auto& a : actual) msg << "\n    " << a;
                ADD_FAILURE_AT(path.c_str(), static_cast<int>(lineNo)) << msg.str();
            }
        }
    }
    // The script is written once, after all steps have run, and left untouched when everything
    // matched.
    if (changed && blessing()) {
        std::ofstream o(path, std::ios::trunc);
        for (const auto& l : out) o << l << "\n";
    }
}

// Binary mode keeps line endings exact for the comparison. A file that cannot be opened reads as
// an empty string, which lets expectFile() create a new one when blessing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void expectFile(const std::string& path, const std::string& actual) {
    const std::string expected = readFile(path);
    if (expected == actual) return;
    if (blessing()) {
        std::ofstream(path, std::ios::trunc | std::ios::binary) << actual;
        return;
    }
    ADD_FAILURE_AT(path.c_str(), 1) << "expected:\n" << expected << "\nactual:\n" << actual;
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

Trigger parseTrigger(const std::string& word) {
    auto colon = word.find(':');
    if (colon == std::string::npos) throw std::runtime_error("not a trigger: " + word);
    const std::string kind = word.substr(0, colon);
    // Base 0 accepts hexadecimal as well as decimal, so "key:0x4F" and "key:79" are the same
    // trigger.
    const std::int64_t n = std::stoll(word.substr(colon + 1), nullptr, 0);
    if (kind == "key") return Trigger::key(n);
    if (kind == "mouse") return Trigger::mouse(n);
    if (kind == "logi") return Trigger::logi(n);
    throw std::runtime_error("not a trigger: " + word);
}

// Reads modifiers from left to right in any order, after an optional plus: "+⌃⌘" gives 2 | 8 = 10.
// An empty word gives an empty set.
Mods parseMods(const std::string& word) {
    Mods m;
    std::string_view s(word);
    if (s.starts_with("+")) s.remove_prefix(1);
    while (!s.empty()) {
        // Removes the symbol by its length in bytes, since each of these symbols takes several
        // bytes in UTF-8. The || chain stops at the first match, so one pass consumes one symbol.
        auto take = [&](std::string_view sym, Mods bit) {
            if (!s.starts_with(sym)) return false;
            s.remove_prefix(sym.size());
            m.insert(bit);
            return true;
        };
        if (take("⌃", Mods::control) || take("⌥", Mods::option) || take("⇧", Mods::shift) || take("⌘", Mods::command) ||
            take("fn", Mods::fn))
            continue;
        if (s.starts_with("(")) {
            auto close = s.find(')');
            // Raw bits stand in parentheses: in "(32)" the closing one is at index 3, so two
            // characters are parsed and four removed.
            m.insert(Mods(std::stoll(std::string(s.substr(1, close - 1)))));
            s.remove_prefix(close + 1);
            continue;
        }
        throw std::runtime_error("not modifiers: " + word);
    }
    return m;
}

// Writes the notation parseMods() reads. The symbols leave fn out, so it is added by hand, and
// leftover bits go in parentheses: 8 + 16 + 32 prints as "⌘fn(32)".
std::string describe(Mods m) {
    std::string s = m.symbols();
    if (m.contains(Mods::fn)) s += "fn";
    const Mods other = m - Mods{Mods::main, Mods::fn};
    if (!other.isEmpty()) s += "(" + std::to_string(other.rawValue) + ")";
    return s;
}

namespace {
const char* arrow(bool down) { return down ? "↓" : "↑"; }

// std::visit needs an overload for every alternative of Emit, so a new kind of emit does not
// compile until it has its text here.
struct Describer {
    std::string operator()(const emit::Key& k) const {
        std::string s = "key " + std::to_string(k.code) + arrow(k.down);
        if (!k.flags.isEmpty()) s += " " + describe(k.flags);
        if (k.autorepeat) s += " repeat";
        return s;
    }
    std::string operator()(const emit::Modifier& m) const { return "mod " + describe(m.mods) + arrow(m.down); }
    std::string operator()(const emit::Mouse& m) const { return "mouse " + std::to_string(m.button) + arrow(m.down); }
    std::string operator()(const emit::Media& m) const {
        return "media " + std::string(media::name(m.key)) + arrow(m.down);
    }
    std::string operator()(const emit::Command& c) const { return "command " + c.id; }
    std::string operator()(const emit::OpenApp& o) const { return "openApp " + o.bundleID; }
    std::string operator()(const emit::OpenURL& o) const { return "openURL " + o.url; }
    std::string operator()(const emit::Shell& s) const { return "shell " + s.commandLine; }
    std::string operator()(const emit::Text& t) const { return "text “" + t.text + "”"; }
};
} // namespace

std::string describe(const Emit& e) { return std::visit(Describer{}, e); }

std::string describe(const std::vector<Emit>& emits) {
    // Spelled out so that a step with no emits still leaves a visible line in the script.
    if (emits.empty()) return "none";
    std::string s;
    for (const auto& e : emits) {
        if (!s.empty()) s += "; ";
        s += describe(e);
    }
    return s;
}

// Added modifiers come before the emits, and empty parts are left out, so a plain pass-through is
// just "pass".
std::string describe(const Decision& d) {
    std::string s = d.swallow ? "swallow" : "pass";
    if (!d.addMods.isEmpty()) s += " +" + describe(d.addMods);
    if (!d.emits.empty()) s += ": " + describe(d.emits);
    return s;
}

} // namespace scripts
