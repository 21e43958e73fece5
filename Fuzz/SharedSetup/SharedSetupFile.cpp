// Shared setups from a stranger, on any bytes, by both roads in: as a file (the envelope read
// by SharedSetupFile.decode) and, when the bytes are a JSON object, as a venue item (checked
// with SharedSetupLimits.check and read with SharedSetup.fromJSON).
//
// Opening never throws and ends in exactly one outcome: a document, or a problem with what the
// file format promises beside it. A file's report is the check of its `setup` member. A setup
// that is accepted writes back (its bytes read back as the same document, and check clean), and
// writes into a file that opens as the same document unless the label holds a control
// character or the file grows past its size. And no accepted setup carries any action that
// types text, opens an address or an app or runs a shell command, a command outside the table,
// a rule on Emergency off, on the main click or making a key that must always work do nothing,
// a key mapping other than the presets' ones, or a display value other than the four controls.
// A free name made from an opened title is one path component of at most 255 bytes. Every
// accepted setup plans and fits on a fixed Mac into sections the engines' readers accept,
// whose rules run nothing outside the app, and into a display preset of the four controls.

#include "FuzzCheck.h"

#include "AudioCore/AudioSettings.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "InputCore/InputSettings.h"
#include "WindowCore/WindowSettings.h"

#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <algorithm>

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzsharedsetupfile {

using namespace quendalkit;
using Problem = SharedSetupFile::Problem;
namespace table = SharedSetupTable;

namespace {

template <std::size_t N> bool among(const std::array<std::string_view, N>& words, std::string_view w) {
    return std::find(words.begin(), words.end(), w) != words.end();
}

const std::string* stringAt(const JSONValue& v, std::string_view key) {
    const JSONValue* m = v[key];
    return m ? m->string() : nullptr;
}

// Anywhere in a tree: no object whose type is one of the actions a shared setup never runs.
void holdsNoRunAction(const JSONValue& v, int depth = 0) {
    fuzz::check(depth < 1000, "a tree of bounded depth");
    if (const auto* o = v.object()) {
        if (const std::string* type = stringAt(v, "type"))
            fuzz::check(*type != "text" && *type != "openURL" && *type != "openApp" && *type != "shell",
                        "an accepted setup runs nothing outside the app", *type);
        for (const auto& [key, member] : *o) holdsNoRunAction(member, depth + 1);
    } else if (const auto* a = v.array()) {
        for (const auto& item : *a) holdsNoRunAction(item, depth + 1);
    }
}

bool doesNothing(const JSONValue* action) {
    if (!action) return false;
    const std::string* type = stringAt(*action, "type");
    if (!type) return false;
    if (*type == "nothing") return true;
    const JSONValue* chords = (*action)["chords"];
    return *type == "sequence" && chords && chords->array() && chords->array()->empty();
}

void keysAreSafe(const JSONValue& keys) {
    if (const JSONValue* hid = keys["hid"]) {
        for (const auto& mapping : *hid->array()) {
            const std::string* from = stringAt(mapping, "from");
            const std::string* to = stringAt(mapping, "to");
            fuzz::check(from && to && among(table::hidFrom, *from) && among(table::hidTo, *to),
                        "an accepted key mapping is one of the presets' ones");
        }
    }
    const JSONValue* rules = keys["rules"];
    if (!rules) return;
    const auto& commands = table::commands();
    for (const auto& rule : *rules->array()) {
        std::vector<std::string> mods;
        for (const auto& m : *rule["mods"]->array()) mods.push_back(*m.string());
        auto held = [&](std::string_view m) { return std::find(mods.begin(), mods.end(), m) != mods.end(); };
        const JSONValue& trigger = *rule["trigger"];
        const std::string& type = *stringAt(trigger, "type");
        if (type == "key") {
            const double code = *trigger["code"]->number();
            fuzz::check(!(code == table::emergencyKey &&
                          std::all_of(table::emergencyMods.begin(), table::emergencyMods.end(), held)),
                        "no accepted rule is on Emergency off");
            const bool isProtected =
                std::find(table::protectedKeys.begin(), table::protectedKeys.end(), code) != table::protectedKeys.end();
            fuzz::check(!(isProtected && mods.empty() && (doesNothing(rule["tap"]) || doesNothing(rule["hold"]))),
                        "no accepted rule makes a key that must work do nothing");
        }
        if (type == "mouse") fuzz::check(*trigger["button"]->number() != 0, "no accepted rule takes the main click");
        for (const JSONValue* action : {rule["tap"], rule["hold"]}) {
            if (!action || !stringAt(*action, "type") || *stringAt(*action, "type") != "command") continue;
            const std::string* id = stringAt(*action, "id");
            fuzz::check(id && std::find(commands.begin(), commands.end(), *id) != commands.end(),
                        "an accepted command is one of the table's");
        }
    }
}

// What the checker lets through, judged again by a walk of its own.
void settingsAreSafe(const SharedSetup& setup) {
    for (const auto& [part, value] : setup.settings) {
        fuzz::check(among(table::parts, part), "an accepted part is a known one", part);
        holdsNoRunAction(value);
    }
    if (auto it = setup.settings.find("keys"); it != setup.settings.end()) keysAreSafe(it->second);
    if (auto it = setup.settings.find("display"); it != setup.settings.end()) {
        for (const auto& [name, v] : *it->second["values"]->object())
            fuzz::check(among(table::displayControls, name), "an accepted display value is one of the four", name);
    }
}

// A Mac with one device of each role under the models the seeds use, the seeds' effect
// installed, and no settings of its own yet.
const ReceiverEnvironment& fuzzMac() {
    static const ReceiverEnvironment env = [] {
        ReceiverEnvironment e;
        using Kind = DeviceSignature::Kind;
        e.gear = {DeviceSignature::make(Kind::audioOutput, "spk", "Studio Monitor 5"),
                  DeviceSignature::make(Kind::audioInput, "mic", "PodMic USB"),
                  DeviceSignature::make(Kind::display, "mon", "Strandvik 27Q"),
                  DeviceSignature::make(Kind::logitech, "MX Master 3S", "MX Master 3S", DeviceRole::mouse())};
        e.plugins = {{"Room Verb", "Acme Audio", 1, 2, 3}};
        e.macOS = "15.5";
        return e;
    }();
    return env;
}

template <class T> void readsAs(const PartMap& sections, const std::string& key) {
    auto it = sections.find(key);
    if (it == sections.end()) return;
    auto decoded = support::decodeJSON<T>(it->second.view());
    fuzz::check(decoded.has_value(), "a fitted section reads as the engine's settings", key + ": " + it->second.bytes);
}

// An accepted setup fitted here lands only what the engines read and nothing that runs.
void fitsHere(const SharedSetup& setup) {
    const auto& env = fuzzMac();
    const auto plan = SharedSetupFit::plan(setup, env);
    const auto fitted = SharedSetupFit::fit(setup, plan, env, std::nullopt, support::Date{});
    const auto& sections = fitted.recipe.sections;
    readsAs<audiocore::AudioSettings>(sections, "audio");
    readsAs<inputcore::InputSettings>(sections, "input");
    readsAs<windowcore::WindowSettings>(sections, "windows");
    readsAs<clipboardcore::ClipboardSettings>(sections, "clipboard");
    if (auto it = sections.find("input"); it != sections.end()) {
        const auto input = support::decodeJSON<inputcore::InputSettings>(it->second.view());
        for (const auto& rule : input->rules)
            for (const auto* out : {&rule.tap, rule.hold ? &*rule.hold : nullptr}) {
                if (!out) continue;
                using K = inputcore::Output::Kind;
                const auto kind = out->kind();
                fuzz::check(kind != K::openApp && kind != K::openURL && kind != K::shell && kind != K::text,
                            "a fitted rule runs nothing outside the app");
            }
    }
    if (fitted.displayPreset)
        for (const auto& [name, value] : fitted.displayPreset->values)
            fuzz::check(name == "brightness" || name == "contrast" || name == "sharpness" || name == "colorPreset",
                        "a fitted display preset holds only the four controls", name);
}

// An accepted document writes back: its bytes read back as itself and check clean.
void writesBack(const SharedSetup& setup, const SharedSetupReport& report) {
    fuzz::check(report.ok(), "an accepted setup has no violation");
    fuzz::check(SharedSetupLimits::check(setup) == report, "an accepted document checks as its tree did");
    settingsAreSafe(setup);
    fitsHere(setup);
    const std::string bytes = setup.encoded();
    fuzz::check(!bytes.empty(), "an accepted document writes");
    auto tree = support::json::parse(bytes);
    fuzz::check(tree.has_value(), "a document's bytes read", bytes);
    fuzz::check(SharedSetup::fromJSON(*tree) == setup, "a document's bytes read back as the same document", bytes);
    fuzz::check(SharedSetupLimits::check(*tree) == report, "a document's bytes check as the document did", bytes);
}

// Whether every violation is about the size of the whole setup.
bool onlySize(const std::vector<SharedSetupViolation>& violations) {
    return !violations.empty() &&
           std::all_of(violations.begin(), violations.end(), [](const auto& v) { return v.limit == "size"; });
}

void file(std::string_view bytes) {
    const auto opened = SharedSetupFile::decode(bytes);
    fuzz::check(opened.setup.has_value() != opened.problem.has_value(), "a document or a problem, never both");
    fuzz::check((bytes.size() > SharedSetupFile::maxFileBytes) ==
                    (opened.problem && opened.problem->kind == Problem::Kind::tooBig),
                "too big exactly when over the limit");

    // Once the envelope is accepted, the report is the check of its setup member as read.
    if (opened.madeBy) {
        const auto envelope = support::json::parse(bytes);
        fuzz::check(envelope && (*envelope)["setup"], "an accepted envelope holds a setup");
        fuzz::check(opened.report == SharedSetupLimits::check(*(*envelope)["setup"]),
                    "a file's report is the check of its setup member");
    } else {
        fuzz::check(opened.report == SharedSetupReport{}, "no report before the envelope is accepted");
    }

    if (opened.problem) {
        fuzz::check(!opened.problem->message().empty(), "a problem says why");
        if (opened.problem->kind == Problem::Kind::violations) {
            fuzz::check(!opened.problem->violations.empty(), "a broken setup names a violation");
            fuzz::check(opened.report.violations == opened.problem->violations, "the report holds the violations");
            fuzz::check(opened.madeBy.has_value(), "the label is kept once the envelope was accepted");
        }
        return;
    }

    const SharedSetup& setup = *opened.setup;
    fuzz::check(opened.madeBy.has_value(), "an opened file has its label");
    writesBack(setup, opened.report);

    const std::string& label = *opened.madeBy;
    const bool control =
        std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    auto written = SharedSetupFile::encode(setup, label);
    if (control) {
        fuzz::check(!written && written.error() == Problem::unreadable(),
                    "a label with control characters is not written");
    } else if (!written) {
        // The document's own form may be longer than the file's (a number written in full).
        const Problem& p = written.error();
        fuzz::check(p.kind == Problem::Kind::tooBig || (p.kind == Problem::Kind::violations && onlySize(p.violations)),
                    "an opened document fails to write only for its size", p.message());
    } else {
        fuzz::check(written->size() <= SharedSetupFile::maxFileBytes, "a written file fits");
        const auto again = SharedSetupFile::decode(*written);
        fuzz::check(again.setup == setup && again.madeBy == label && again.report == opened.report,
                    "a written file opens as the same document", *written);
    }

    const auto url = SharedSetupFiles::freeURL("/f", setup.title, [](const std::filesystem::path&) { return false; });
    fuzz::check(url.has_value(), "a free name is found");
    const std::string name = url->filename().string();
    fuzz::check(url->parent_path() == "/f" && name.size() <= 255 && name != "." && name != ".." && !name.empty() &&
                    name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "a free name is one path component", name);
}

// The venue's road: a tree that is checked, then read as a document.
void venueItem(std::string_view bytes) {
    const auto tree = support::json::parse(bytes);
    if (!tree || !tree->object()) return;
    const auto report = SharedSetupLimits::check(*tree);
    fuzz::check(report == SharedSetupLimits::check(*tree), "a check gives the same report twice");
    fuzz::check(std::is_sorted(report.violations.begin(), report.violations.end(),
                               [](const auto& a, const auto& b) {
                                   return std::tie(a.line, a.limit, a.message) < std::tie(b.line, b.limit, b.message);
                               }),
                "violations come in order");
    for (const auto& v : report.violations) {
        fuzz::check(among(table::ruleNames, v.limit), "every limit is a rule name", v.limit);
        fuzz::check(!v.message.empty(), "every violation says why");
    }
    // Reading does not depend on the check: any tree either reads as a document or does not.
    const auto setup = SharedSetup::fromJSON(*tree);
    if (setup) fuzz::check(!setup->encoded().empty(), "a document read from a tree writes");
    if (report.ok() && setup) writesBack(*setup, report);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    file(bytes);
    if (size <= SharedSetupFile::maxFileBytes) venueItem(bytes);
    return 0;
}

} // namespace fuzzsharedsetupfile
