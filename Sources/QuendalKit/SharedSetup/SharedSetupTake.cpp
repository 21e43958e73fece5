/*
 * Turns a fit plan into what the receiver keeps: a whole recipe, a recipe with one more line
 * switched on, or the presets of a single part. Each path starts from Merger::base, runs
 * Merger::apply for the chosen lines over one sections map, and encodes to bytes only after that.
 * A display preset travels beside the sections as an optional request. Switching a line on later
 * depends on what fit stored in the recipe: the author's setup, the fitted sections and the
 * skipped lines.
 */
#include "QuendalKit/SharedSetup/Merger.h"

#include "QuendalKit/SharedSetup/SharedSetupLimits.h"

#include <algorithm>

namespace quendalkit {

using support::JSONArray;
using support::JSONObject;

namespace {

using K = LineKind::Case;

template <class Range, class T> bool takeHolds(const Range& range, const T& value) {
    return std::ranges::find(range, value) != std::ranges::end(range);
}

// Compact, sorted keys, bare top-level values, "/" left bare; empty when the writer refuses.
Data takeBytes(const JSONValue& value) { return Data(support::json::encoded(value, false)); }

// The recipe's "display" section and the taken display preset both come from here, so their bytes
// have the same form: one object with the preset's name.
Data takeDisplayBytes(const DisplayPresetRequest& request) {
    return takeBytes(JSONObject::fromMembers({{"preset", request.name}}));
}

PartMap takeSectionBytes(const Merger::Sections& sections) {
    PartMap out;
    for (const auto& [key, value] : sections) out.emplace(key, takeBytes(value));
    return out;
}

// A copy of the environment whose current sections have `over` put over them.
ReceiverEnvironment takeOverlaid(const ReceiverEnvironment& env, const PartMap& over) {
    ReceiverEnvironment out = env;
    // Replacement is by whole section: nothing inside a section is merged, and sections missing
    // from `over` keep the environment's bytes.
    for (const auto& [key, bytes] : over) out.sections[key] = bytes;
    return out;
}

// Walks down from a section by member name and gives nullptr at the first missing step. The result
// points into `sections`, so use it before that entry changes.
const JSONValue* takeAt(const Merger::Sections& sections, std::string_view key,
                        std::initializer_list<std::string_view> path) {
    auto it = sections.find(std::string(key));
    if (it == sections.end()) return nullptr;
    const JSONValue* v = &it->second;
    for (auto name : path) {
        v = (*v)[name];
        if (!v) return nullptr;
    }
    return v;
}

JSONValue takeOr(const JSONValue* v, JSONValue fallback) { return v ? *v : std::move(fallback); }

// The full records the saved copies' readers require, for members that are missing.
JSONValue takeGateDefaults() {
    return JSONObject::fromMembers({{"enabled", false}, {"thresholdDB", -55}, {"attackMs", 3}, {"releaseMs", 120}});
}

JSONValue takeInputPinDefaults() {
    return JSONObject::fromMembers({{"enabled", false}, {"preferredUIDs", JSONArray{}}});
}

} // namespace

// Expects `lines` to hold only this part's switched-on lines, already applied to `sections`. An
// unknown part gives an empty list.
std::vector<TakenPreset> Merger::presets(std::string_view part, const std::vector<SetupLine>& lines,
                                         const Sections& sections, const std::optional<DisplayPresetRequest>& display) {
    std::vector<TakenPreset> out;
    auto has = [&](std::initializer_list<K> kinds) {
        return std::ranges::any_of(lines, [&](const SetupLine& l) { return takeHolds(kinds, l.kind.tag); });
    };
    // A section can be present from the base alone, so its presence is not enough: with no line
    // switched on, no preset is made.
    auto whole = [&](std::string key, std::string title, std::string_view section) {
        auto it = sections.find(std::string(section));
        if (lines.empty() || it == sections.end()) return;
        out.push_back({std::move(key), std::move(title), takeBytes(it->second)});
    };
    if (part == "audio") {
        // Audio is split into as many as three presets, chosen by line kind. A lone keepAwake line
        // gives just "audio.routing", though that preset still carries an inputPin. The equalizer
        // preset is dropped when there is no default profile, while the other two fill missing
        // members with defaults.
        if (has({K::equalizerCurve}))
            if (const auto* profile = takeAt(sections, "audio", {"eq", "defaultProfile"}))
                out.push_back({"audio.eq", "Equalizer", takeBytes(*profile)});
        if (has({K::outputEffects, K::outputPlugins}))
            out.push_back({"audio.outputfx", "Output effects",
                           takeBytes(JSONObject::fromMembers(
                               {{"dynamics", takeOr(takeAt(sections, "audio", {"eq", "dynamics"}), JSONObject{})},
                                {"plugins", takeOr(takeAt(sections, "audio", {"eq", "plugins"}), JSONArray{})}}))});
        if (has({K::keepAwake, K::keepInput}))
            out.push_back({"audio.routing", "Input and keep-awake",
                           takeBytes(JSONObject::fromMembers(
                               {{"inputPin", takeOr(takeAt(sections, "audio", {"inputPin"}), takeInputPinDefaults())},
                                {"keepAlive", takeOr(takeAt(sections, "audio", {"keepAlive"}), JSONObject{})}}))});
    } else if (part == "microphone") {
        // The microphone has no section of its own: its chain sits under "mic" in the "audio"
        // section.
        if (const auto* mic = takeAt(sections, "audio", {"mic"}); mic && !lines.empty()) {
            // Each member falls back separately. A stored chain with only a gainDB of 3 keeps that
            // 3 and gains an enabled 80 Hz high-pass, an empty plugin list and the other defaults.
            auto from = [&](std::string_view key, JSONValue fallback) {
                return takeOr((*mic)[key], std::move(fallback));
            };
            out.push_back(
                {"audio.mic", "Microphone chain",
                 takeBytes(JSONObject::fromMembers({{"gainDB", from("gainDB", 0)},
                                                    {"highPassEnabled", from("highPassEnabled", true)},
                                                    {"highPassHz", from("highPassHz", 80)},
                                                    {"eq", from("eq", Merger::curve(nullptr))},
                                                    {"gate", from("gate", takeGateDefaults())},
                                                    {"compressor", from("compressor", Merger::compressor(nullptr))},
                                                    {"plugins", from("plugins", JSONArray{})}}))});
        }
    } else if (part == "windows") {
        whole("windows", "Windows", "windows");
    } else if (part == "keys") {
        whole("input", "Keys and mouse rules", "input");
    } else if (part == "clipboard") {
        whole("clipboard", "Clipboard", "clipboard");
    } else if (part == "display") {
        if (display) out.push_back({"display", "Display preset", takeDisplayBytes(*display)});
    }
    return out;
}

// Applies the plan's lines in order over the receiver's base, leaving out those that are off.
// `display` is an output: when a line sets it, the caller gets the request and the map also gets
// its bytes.
PartMap Merger::fittedSections(const SharedSetup& setup, const FitPlan& plan, const ReceiverEnvironment& env,
                               const MakeID& makeID, std::optional<DisplayPresetRequest>& display) {
    auto sections = Merger::base(env, setup.parts);
    for (const auto& line : plan.lines)
        if (!line.state.isOff()) Merger::apply(line, setup, plan.matches, env, sections, display, makeID);
    PartMap bytes = takeSectionBytes(sections);
    if (display) bytes["display"] = takeDisplayBytes(*display);
    return bytes;
}

// Builds the recipe and, inside it, the author's version that switchOn later reads. The plan and
// the display request are returned beside the recipe.
SharedSetupFitResult SharedSetupFit::fit(const SharedSetup& setup, const FitPlan& plan, const ReceiverEnvironment& env,
                                         const std::optional<std::string>& madeBy, Date now, const MakeID& makeID) {
    std::optional<DisplayPresetRequest> display;
    PartMap bytes = Merger::fittedSections(setup, plan, env, makeID, display);

    std::vector<DeviceSignature> devices;
    // Several matches can name the same receiver device, so ids are compared and the first one is
    // kept. Matches A, none, A, B leave A, B.
    for (const auto& m : plan.matches)
        if (m.receiver &&
            std::ranges::none_of(devices, [&](const DeviceSignature& d) { return d.id() == m.receiver->id(); }))
            devices.push_back(*m.receiver);

    Recipe recipe;
    recipe.id = makeID();
    recipe.name = setup.title;
    recipe.symbol = "fork.knife";
    recipe.createdAt = now;
    recipe.updatedAt = now;
    recipe.devices = std::move(devices);
    // Copied, not moved, because the same bytes are moved into the author's version below. The two
    // start out identical, and switchOn updates each separately.
    recipe.sections = bytes;
    recipe.autoApply = false;
    // The input source is set only if its line is on; otherwise both fields keep their initial
    // values.
    if (auto language = plan.line("typingLanguage"); setup.typingLanguage && language && !language->state.isOff()) {
        recipe.inputSourceID = setup.typingLanguage->id;
        recipe.inputSourceName = setup.typingLanguage->name;
    }
    // An empty encoding is stored as the text "null", so the stored bytes are still JSON that can
    // be parsed.
    const auto encoded = setup.encoded();
    recipe.authorsOriginal = AuthorsOriginal{setup.title, madeBy, Data(encoded.empty() ? std::string("null") : encoded),
                                             std::move(bytes), now};
    // switchOn accepts only ids found in this list, so each line left off has to be recorded here.
    std::vector<SkippedLine> skipped;
    for (const auto& l : plan.off()) skipped.push_back({l.id, l.part, l.title, l.state.text});
    recipe.skippedLines = std::move(skipped);
    return {std::move(recipe), plan, std::move(display)};
}

// Gives nullopt, with the given recipe unchanged, unless the stored setup can be read and the line
// is both skipped and possible now. The line is then applied twice, to the recipe's sections and
// to the author's version, with shared identifiers.
std::optional<SharedSetupFitResult> SharedSetupFit::switchOn(std::string_view lineID, const Recipe& recipe,
                                                             const ReceiverEnvironment& env,
                                                             const std::map<std::int64_t, GearOverride>& overrides,
                                                             const MakeID& makeID) {
    if (!recipe.authorsOriginal) return std::nullopt;
    const auto& original = *recipe.authorsOriginal;
    // Fragments are allowed because fit may have stored a bare null.
    auto tree = support::parseJSON(original.setup.view(), {.allowFragments = true});
    if (!tree) return std::nullopt;
    // The limits are checked on the raw tree before it is decoded, so a stored setup that breaks
    // them is never applied.
    if (!SharedSetupLimits::check(*tree).ok()) return std::nullopt;
    auto setup = SharedSetup::fromJSON(*tree);
    if (!setup) return std::nullopt;
    const auto skipped = recipe.skipped();
    if (std::ranges::none_of(skipped, [&](const SkippedLine& s) { return s.id == lineID; })) return std::nullopt;

    // The recipe's own sections go over the receiver's, so the line is planned and applied on top
    // of what the recipe already holds.
    const auto recipeEnv = takeOverlaid(env, recipe.sections);
    FitPlan plan = SharedSetupFit::plan(*setup, recipeEnv, overrides);
    auto line = plan.line(lineID);
    // The line's state in the new plan is not consulted: Merger::possible alone decides whether it
    // can be applied.
    if (!line || !Merger::possible(*line, *setup, plan.matches, recipeEnv)) return std::nullopt;

    std::vector<UUID> made;
    // Keeps each new identifier in order of creation so the second apply can reuse it. This pass
    // must therefore run before the replaying one.
    const MakeID recording = [&] {
        made.push_back(makeID());
        return made.back();
    };
    auto sections = Merger::base(recipeEnv, setup->parts);
    std::optional<DisplayPresetRequest> display;
    Merger::apply(*line, *setup, plan.matches, recipeEnv, sections, display, recording);

    Recipe out = recipe;
    // The typing language is held in the recipe's input source fields, which the section loop
    // below does not touch.
    if (line->kind.tag == K::typingLanguage) {
        out.inputSourceID = setup->typingLanguage ? std::optional(setup->typingLanguage->id) : std::nullopt;
        out.inputSourceName = setup->typingLanguage ? std::optional(setup->typingLanguage->name) : std::nullopt;
    }
    const auto lineKey = Merger::recipeKey(line->part);
    // The base can hold sections the recipe never had, and those must not slip in. If the recipe
    // has only "audio" and lineKey is "input", those two are written and a "windows" section from
    // the base is left out.
    for (const auto& [key, value] : sections)
        if (recipe.sections.contains(key) || key == lineKey) out.sections[key] = takeBytes(value);
    if (display) out.sections["display"] = takeDisplayBytes(*display);

    // The author's version gets the same line with the same new identifiers.
    const auto fittedEnv = takeOverlaid(recipeEnv, original.fittedSections);
    auto fitted = Merger::base(fittedEnv, setup->parts);
    std::optional<DisplayPresetRequest> fittedDisplay;
    std::size_t replayed = 0;
    // With two recorded identifiers, the first two calls return them in order and a third makes a
    // fresh one. The fallback is needed because this pass starts from other sections and may ask
    // for more.
    const MakeID replaying = [&] { return replayed < made.size() ? made[replayed++] : makeID(); };
    Merger::apply(*line, *setup, plan.matches, fittedEnv, fitted, fittedDisplay, replaying);
    auto& fittedBytes = out.authorsOriginal->fittedSections;
    // Only the entry this line belongs to is rewritten, so the author's version keeps its other
    // sections byte for byte.
    if (fittedDisplay) fittedBytes["display"] = takeDisplayBytes(*fittedDisplay);
    else if (auto it = fitted.find(lineKey); it != fitted.end() && out.sections.contains(lineKey))
        fittedBytes[lineKey] = takeBytes(it->second);

    std::vector<SkippedLine> remaining;
    // The remaining lines keep their order and the text stored earlier, even where the new plan
    // would word it differently.
    for (const auto& s : skipped)
        if (s.id != lineID) remaining.push_back(s);
    out.skippedLines = std::move(remaining);
    return SharedSetupFitResult{std::move(out), std::move(plan), std::move(display)};
}

// Works on a base of this one part and builds no recipe. A part the setup does not list gives an
// empty result.
std::vector<TakenPreset> SharedSetupFit::take(std::string_view part, const SharedSetup& setup, const FitPlan& plan,
                                              const ReceiverEnvironment& env, const MakeID& makeID) {
    if (!takeHolds(setup.parts, part)) return {};
    auto sections = Merger::base(env, {std::string(part)});
    std::optional<DisplayPresetRequest> display;
    // The same filtered list drives both the applying and the choice of presets, so a line that is
    // off cannot bring out a preset.
    std::vector<SetupLine> lines;
    for (const auto& l : plan.lines)
        if (l.part == part && !l.state.isOff()) lines.push_back(l);
    for (const auto& l : lines) Merger::apply(l, setup, plan.matches, env, sections, display, makeID);
    return Merger::presets(part, lines, sections, display);
}

} // namespace quendalkit
