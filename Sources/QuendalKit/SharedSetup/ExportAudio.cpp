// The "audio" and "microphone" parts, from the recipe's audio section.

#include "QuendalKit/SharedSetup/ExportBuilder.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"

#include <algorithm>
#include <charconv>

namespace quendalkit::exportdetail {

namespace {

using Kind = DeviceSignature::Kind;

// The shortest digits that read back to the same value, in plain decimal with at least one
// fraction digit: -1.0, 0.0, -0.5, 100000.0.
std::string exportDecibels(double value) {
    // 400 characters are enough for a finite double in this form: the largest takes 309 digits
    // before the point, and the tiniest stay under 350 characters in all. The error branch below
    // is only a fallback.
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc{}) return std::to_string(value);
    std::string text(buffer, end);
    // For a whole value the shortest form has no point: -1.0 comes out as "-1" and becomes "-1.0"
    // here, while "-0.5" passes unchanged.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

JSONValue exportObject(std::vector<JSONObject::Member> members) {
    return JSONValue(JSONObject::fromMembers(std::move(members)));
}

} // namespace

// Converts one equalizer profile, whether for a speaker, the default curve or the microphone. A
// null pointer or a value that is not an object is read as an empty object, so the result still
// has its full shape: enabled, preamp 0 and no bands.
JSONValue Builder::curve(const JSONValue* profile) {
    static const JSONValue empty{JSONObject{}};
    const JSONValue& p = profile && profile->object() ? *profile : empty;
    JSONArray bands;
    for (const auto& element : itemsOf(p, "bands")) {
        // An element that is not an object is kept as a band of defaults (1000 Hz, 0 dB, q 1.41,
        // "peak"), so the output has as many bands as the input, in the same order.
        const JSONValue& band = element.object() ? element : empty;
        const std::string* kind = textOf(band, "kind");
        bands.push_back(exportObject({{"hz", num(numberOr(band, "freq", 1000))},
                                      {"gainDb", num(numberOr(band, "gainDB", 0))},
                                      {"q", num(numberOr(band, "q", 1.41))},
                                      {"kind", JSONValue(kind ? *kind : std::string("peak"))}}));
    }
    return exportObject({{"enabled", JSONValue(boolOr(p, "enabled", true))},
                         {"preampDb", num(numberOr(p, "preampDB", 0))},
                         {"bands", JSONValue(std::move(bands))}});
}

// Used for both the speaker effects and the microphone chain. A missing value, a value of another
// type and an empty object all give the same switched-off compressor.
JSONValue Builder::compressor(const JSONValue* value) {
    // These members use the input spelling ("thresholdDB"), because they are read back through
    // numberOr below; the output spells it "thresholdDb". The numbers repeat the fallbacks in the
    // return statement, so change both together.
    static const JSONValue defaults = exportObject({{"enabled", JSONValue(false)},
                                                    {"thresholdDB", num(-20.0)},
                                                    {"ratio", num(3.0)},
                                                    {"attackMs", num(8.0)},
                                                    {"releaseMs", num(150.0)},
                                                    {"makeupDB", num(3.0)}});
    static const JSONValue empty{JSONObject{}};
    const JSONValue& c = !value ? defaults : value->object() ? *value : empty;
    return exportObject({{"enabled", JSONValue(boolOr(c, "enabled", false))},
                         {"thresholdDb", num(numberOr(c, "thresholdDB", -20))},
                         {"ratio", num(numberOr(c, "ratio", 3))},
                         {"attackMs", num(numberOr(c, "attackMs", 8))},
                         {"releaseMs", num(numberOr(c, "releaseMs", 150))},
                         {"makeupDb", num(numberOr(c, "makeupDB", 3))}});
}

// Builds the shared list and, as a side effect, adds to the builder's plugins and removal notes.
// The audio and microphone parts both append to the same plugins vector, and part only decides
// which of them a note belongs to.
JSONValue Builder::pluginList(const std::string& part, const JSONArray& slots) {
    JSONArray list;
    for (const auto& slot : slots) {
        const std::string* name = slot.object() ? textOf(slot, "name") : nullptr;
        // A slot without a text name is left out entirely: no list entry, no plugin name and no
        // note.
        if (!name) continue;
        const std::string* maker = textOf(slot, "manufacturer");
        list.push_back(exportObject({{"name", JSONValue(*name)},
                                     {"maker", JSONValue(maker ? *maker : std::string())},
                                     {"enabled", JSONValue(boolOr(slot, "enabled", true))}}));
        // Recorded for disabled slots too, and without removing duplicates: a plugin used in two
        // slots appears twice.
        plugins.push_back(*name);
        // The state itself is never copied into the list. A missing or null state means nothing
        // was lost, so it gets no note.
        const JSONValue* state = slot["state"];
        if (state && !state->isNull()) note(part, "Plugin settings (plugins load with their own defaults)");
    }
    return JSONValue(std::move(list));
}

// Converts the audio section and records on the way what it requires, drops or changes. Device
// identifiers are replaced by gear indexes through device(), so the gear must be filled in before
// this runs; a device without an index loses its settings and leaves a note instead.
JSONValue Builder::audio(const JSONValue& section) {
    const std::string part = "audio";
    const JSONValue& eq = objectOf(section, "eq");
    const JSONValue* eqEnabled = eq["enabled"];
    // Only an explicit true counts as on. A missing or non-boolean member leaves the equalizer off
    // and adds neither the systemAudio need nor the minimum macOS.
    const bool eqOn = eqEnabled && eqEnabled->boolean() == true;
    if (eqOn) {
        needs.insert("systemAudio");
        minMacOS = std::string(SharedSetupTable::minMacOSForEqualizer);
    }
    if (const std::string* target = textOf(eq, "targetUID"); target && !target->empty())
        note(part, "The device the equalizer follows (a device identifier)");

    std::vector<std::pair<std::int64_t, JSONValue>> curves;
    for (const auto& [uid, profile] : membersOf(eq, "profiles")) {
        if (auto index = device(Kind::audioOutput, uid)) curves.emplace_back(*index, curve(&profile));
        else note(part, "Equalizer curves for speakers that are not in this recipe’s gear");
    }
    // membersOf goes through the profiles in identifier order, so they are sorted again by gear
    // index. The output order then follows the gear list, and the stable sort keeps identifier
    // order where two entries share an index.
    std::stable_sort(curves.begin(), curves.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JSONArray speakerCurves;
    for (auto& [index, c] : curves)
        speakerCurves.push_back(exportObject({{"gear", JSONValue(index)}, {"curve", std::move(c)}}));

    const JSONValue& dynamics = objectOf(eq, "dynamics");
    // A missing ceiling starts at the maximum, so the comparison below is false and no adjustment
    // is reported for it.
    double ceiling = numberOr(dynamics, "ceilingDB", SharedSetupTable::limiterCeilingMaxDB);
    const JSONValue* limiterOn = dynamics["limiterEnabled"];
    // A missing setting is reported like one that is off, because the limiter object below is
    // written with enabled true in either case.
    if (!(limiterOn && limiterOn->boolean() == true))
        adjusted.emplace_back("The output limiter is switched on in the shared copy (it always is).");
    // Only a ceiling above the maximum is changed. With a maximum of -1.0, for example, 0.0 would
    // be lowered and reported, while -3.0 would pass through untouched.
    if (ceiling > SharedSetupTable::limiterCeilingMaxDB) {
        adjusted.push_back("The limiter ceiling is brought down from " + exportDecibels(ceiling) + " dB to " +
                           exportDecibels(SharedSetupTable::limiterCeilingMaxDB) + " dB in the shared copy.");
        ceiling = SharedSetupTable::limiterCeilingMaxDB;
    }

    std::vector<std::pair<std::int64_t, JSONValue>> awake;
    for (const auto& [uid, entry] : membersOf(section, "keepAlive")) {
        auto index = device(Kind::audioOutput, uid);
        if (!index) {
            note(part, "Keep-awake settings for speakers that are not in this recipe’s gear");
            continue;
        }
        // As with the equalizer, only an explicit true switches this on; the numbers have
        // fallbacks, so a partial entry still gives a complete object.
        const JSONValue* enabled = entry["enabled"];
        awake.emplace_back(*index, exportObject({{"gear", JSONValue(*index)},
                                                 {"enabled", JSONValue(enabled && enabled->boolean() == true)},
                                                 {"levelDb", num(numberOr(entry, "levelDB", -60))},
                                                 {"frequencyHz", num(numberOr(entry, "frequencyHz", 40))},
                                                 {"pulseEverySeconds", num(numberOr(entry, "pulseEverySeconds", 0))},
                                                 {"burstSeconds", num(numberOr(entry, "burstSeconds", 0.5))}}));
    }
    std::stable_sort(awake.begin(), awake.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    JSONArray keepAwake;
    for (auto& item : awake) keepAwake.push_back(std::move(item.second));

    const JSONValue& pin = objectOf(section, "inputPin");
    JSONArray keepGear;
    std::vector<std::int64_t> kept;
    // The order of this list is kept and not sorted by gear index, unlike the curves and
    // keep-awake entries above.
    for (const auto& uid : itemsOf(pin, "preferredUIDs")) {
        if (!uid.string()) continue;
        auto index = device(Kind::audioInput, *uid.string());
        if (!index) {
            note(part, "Preferred microphones that are not in this recipe’s gear");
            continue;
        }
        // Two identifiers can lead to the same gear index. The first one keeps its place: indexes
        // 2, 0, 2 become 2, 0.
        if (std::find(kept.begin(), kept.end(), *index) != kept.end()) continue;
        kept.push_back(*index);
        keepGear.emplace_back(*index);
    }
    const JSONValue* pinOn = pin["enabled"];

    if (const JSONValue* names = section["knownNames"]; names && names->object() && !names->object()->empty())
        note(part, "Remembered names of audio devices");

    JSONValue equalizer = exportObject({{"enabled", JSONValue(eqOn)},
                                        {"curve", curve(eq["defaultProfile"])},
                                        {"speakerCurves", JSONValue(std::move(speakerCurves))}});
    JSONValue limiter = exportObject({{"enabled", JSONValue(true)},
                                      {"ceilingDb", num(ceiling)},
                                      {"releaseMs", num(numberOr(dynamics, "limiterReleaseMs", 80))}});
    JSONValue effects = exportObject({{"compressor", compressor(dynamics["compressor"])},
                                      {"limiter", std::move(limiter)},
                                      {"plugins", pluginList(part, itemsOf(eq, "plugins"))}});
    return exportObject({{"equalizer", std::move(equalizer)},
                         {"effects", std::move(effects)},
                         {"keepAwake", JSONValue(std::move(keepAwake))},
                         {"keepInput", exportObject({{"enabled", JSONValue(pinOn && pinOn->boolean() == true)},
                                                     {"gear", JSONValue(std::move(keepGear))}})}});
}

// Converts the microphone chain, sharing curve(), compressor() and pluginList() with the audio
// part. The microphone need is added only when the chain is explicitly on, but the settings are
// converted either way.
JSONValue Builder::microphone(const JSONValue& mic) {
    const std::string part = "microphone";
    const JSONValue* enabled = mic["enabled"];
    const bool on = enabled && enabled->boolean() == true;
    if (on) needs.insert("microphone");
    // Stays a default JSONValue when no source is named or the named one is not in the gear. Only
    // the second case leaves a note, since only there is something lost.
    JSONValue source;
    if (const std::string* uid = textOf(mic, "sourceUID")) {
        if (auto index = device(Kind::audioInput, *uid)) source = JSONValue(*index);
        else note(part, "The microphone the chain listens to (not in this recipe’s gear)");
    }
    static const JSONValue gateDefaults = exportObject({{"enabled", JSONValue(false)},
                                                        {"thresholdDB", num(-55.0)},
                                                        {"attackMs", num(3.0)},
                                                        {"releaseMs", num(120.0)}});
    // The fallbacks in the return statement equal gateDefaults, so a missing gate and an empty one
    // convert alike. Keep the two sets of numbers in step.
    const JSONValue& gate = mic["gate"] ? objectOf(mic, "gate") : gateDefaults;
    const JSONValue* gateOn = gate["enabled"];
    return exportObject({{"enabled", JSONValue(on)},
                         {"source", std::move(source)},
                         {"gainDb", num(numberOr(mic, "gainDB", 0))},
                         {"highPass", exportObject({{"enabled", JSONValue(boolOr(mic, "highPassEnabled", true))},
                                                    {"hz", num(numberOr(mic, "highPassHz", 80))}})},
                         {"equalizer", curve(mic["eq"])},
                         {"gate", exportObject({{"enabled", JSONValue(gateOn && gateOn->boolean() == true)},
                                                {"thresholdDb", num(numberOr(gate, "thresholdDB", -55))},
                                                {"attackMs", num(numberOr(gate, "attackMs", 3))},
                                                {"releaseMs", num(numberOr(gate, "releaseMs", 120))}})},
                         {"compressor", compressor(mic["compressor"])},
                         {"plugins", pluginList(part, itemsOf(mic, "plugins"))}});
}

} // namespace quendalkit::exportdetail
