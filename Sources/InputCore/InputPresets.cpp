/*
 * Builds a fixed catalogue of ready-made remapping rules, some paired with a low-level key
 * replacement, and merges a chosen preset into a copy of the given settings. The catalogue and the
 * accent rules are each built once, on first use, and shared from then on, so a pointer returned
 * by the lookup stays valid. Presets for Caps Lock and right Command work in two steps: a HID
 * mapping turns the physical key into F18 or F19, and a rule triggers on that key. Merging only
 * adds, so what the settings already hold wins over the preset.
 */
#include "InputCore/InputPresets.h"

#include "InputCore/KeyLabel.h"

#include <algorithm>

namespace inputcore::InputPresets {

namespace {

// These are macOS virtual key codes, numbered differently from HID usages: F18 is 79 here but
// usage 0x6D in HIDMapping. The two must name the same key, or the rule won't trigger on the
// replaced key.
constexpr std::int64_t kF18 = 79, kF19 = 80, kEscape = 53;

Rule keyRule(std::string name, std::int64_t key, Output tap, std::optional<Output> hold = std::nullopt,
             std::optional<std::string> layer = std::nullopt) {
    return Rule(std::move(name), Trigger::key(key), Mods(), std::move(tap), std::move(hold), {}, std::move(layer));
}

std::vector<Rule> makeSpanishAccents() {
    struct Letter {
        std::int64_t key;
        const char* lower;
        const char* upper;
    };
    // The codes stand for key positions, not characters: 0 is the key marked A on an ANSI
    // keyboard. The rules are therefore limited to that layout.
    static constexpr Letter letters[] = {
        {0, "á", "Á"}, {14, "é", "É"}, {34, "í", "Í"}, {31, "ó", "Ó"}, {32, "ú", "Ú"}, {45, "ñ", "Ñ"},
    };
    const Mods controlShift{Mods::control, Mods::shift};
    std::vector<Rule> rules;
    auto add = [&](std::string name, std::int64_t key, Mods mods, std::string text) {
        rules.emplace_back(std::move(name), Trigger::key(key), mods, Output::text(std::move(text)), std::nullopt,
                           Scope{}, std::nullopt, std::vector{KeyboardLayout::ansi});
    };
    // Each letter gives two rules, one with Control and one with Control and Shift, so six letters
    // and the two punctuation marks make 14 rules.
    for (const auto& l : letters) {
        const std::string label = KeyLabel::name(l.key);
        add("⌃" + label + " → " + l.lower, l.key, Mods::control, l.lower);
        add("⌃⇧" + label + " → " + l.upper, l.key, controlShift, l.upper);
    }
    add("⌃1 → ¡", 18, Mods::control, "¡");
    add("⌃/ → ¿", 44, Mods::control, "¿");
    return rules;
}

std::vector<InputPreset> makeAll() {
    const Output escape = Output::chord({kEscape, Mods()});
    const HIDMapping capsToF18{HIDMapping::capsLock, HIDMapping::f18};
    std::vector<InputPreset> all;
    all.push_back(
        {"numpad-period",
         "Numpad decimal key always types “.”",
         "Whatever your region or layout says, the keypad’s decimal key (. or ,) types a period.",
         {keyRule("Keypad decimal → .", 65, Output::text(".")), keyRule("Keypad comma → .", 95, Output::text("."))},
         {}});
    all.push_back(
        {"spanish-accents",
         "Spanish accents on US keyboards (⌃ + letter)",
         "⌃A ⌃E ⌃I ⌃O ⌃U → á é í ó ú, add ⇧ for capitals, ⌃N → ñ, ⌃1 → ¡, ⌃/ → ¿. Only on ANSI keyboards. Overrides ⌃A and ⌃E in terminals.",
         spanishAccents(),
         {}});
    all.push_back({"comma-space",
                   "Comma adds a space after it",
                   "Typing “,” types “, ”. Handy for prose; not for code or numbers.",
                   {keyRule("Comma + space", 43, Output::text(", "))},
                   {}});
    all.push_back({"caps-esc-ctrl",
                   "Caps Lock: Esc on tap, Control on hold",
                   "The classic. Tap for Escape, hold and press another key for Control.",
                   {keyRule("Caps Lock", kF18, escape, Output::modifiers(Mods::control))},
                   {capsToF18}});
    all.push_back({"caps-hyper",
                   "Caps Lock: Esc on tap, Hyper on hold",
                   "Hold for ⌃⌥⇧⌘ at once: free shortcuts for everything.",
                   {keyRule("Caps Lock", kF18, escape, Output::modifiers(Mods::hyper))},
                   {capsToF18}});
    // The hold output and the four arrow rules must use the same layer name, or holding the key
    // would not reach them. Within the layer, key 4 (H) sends 123, the left arrow; 38, 40 and 37
    // (J, K, L) send down, up and right.
    all.push_back({"caps-nav",
                   "Caps Lock: Esc on tap, arrow layer on hold",
                   "Hold Caps Lock and use H J K L as ← ↓ ↑ → anywhere.",
                   {keyRule("Caps Lock", kF18, escape, Output::layer("nav")),
                    keyRule("←", 4, Output::chord({123, Mods()}), std::nullopt, "nav"),
                    keyRule("↓", 38, Output::chord({125, Mods()}), std::nullopt, "nav"),
                    keyRule("↑", 40, Output::chord({126, Mods()}), std::nullopt, "nav"),
                    keyRule("→", 37, Output::chord({124, Mods()}), std::nullopt, "nav")},
                   {capsToF18}});
    // Using F19 keeps this trigger apart from the F18 one of the Caps Lock presets, so both kinds
    // can be merged. A tap sends code 54, right Command itself.
    all.push_back({"right-cmd-hyper",
                   "Right ⌘: Hyper on hold",
                   "Keeps Caps Lock alone; the right Command key becomes Hyper while held.",
                   {keyRule("Right ⌘", kF19, Output::chord({54, Mods()}), Output::modifiers(Mods::hyper))},
                   {{HIDMapping::rightCommand, HIDMapping::f19}}});
    // Mouse buttons count from 0, so 3 and 4 are the fourth and fifth. Key codes 33 and 30 are the
    // [ and ] keys.
    all.push_back({"mouse-back-forward",
                   "Mouse back / forward buttons → ⌘[ and ⌘]",
                   "Back and forward in browsers, Finder and most apps.",
                   {Rule("Back", Trigger::mouse(3), Mods(), Output::chord({33, Mods::command})),
                    Rule("Forward", Trigger::mouse(4), Mods(), Output::chord({30, Mods::command}))},
                   {}});
    all.push_back(
        {"mouse-middle-mission",
         "Middle click → Mission Control",
         "Replaces the middle click. Goes straight to the Dock, so it works even if the Mission Control shortcut is off.",
         {Rule("Middle click → Mission Control", Trigger::mouse(2), Mods(), Output::command("system.missionControl"))},
         {}});
    return all;
}

} // namespace

const std::vector<Rule>& spanishAccents() {
    static const std::vector<Rule> rules = makeSpanishAccents();
    return rules;
}

const std::vector<InputPreset>& all() {
    static const std::vector<InputPreset> presets = makeAll();
    return presets;
}

const InputPreset* find(std::string_view id) {
    for (const auto& p : all())
        if (p.id == id) return &p;
    return nullptr;
}

InputSettings apply(const InputPreset& preset, InputSettings settings) {
    for (const Rule& r : preset.rules) {
        // Scope and keyboard layouts are not compared, so an existing rule with the same trigger,
        // layer and modifiers blocks the preset's rule even if those differ. After caps-esc-ctrl,
        // for example, the caps-hyper rule is skipped: both trigger on key 79 with no modifiers
        // and no layer.
        const bool taken = std::any_of(settings.rules.begin(), settings.rules.end(), [&](const Rule& have) {
            return have.trigger == r.trigger && have.layer == r.layer && have.requiredMods == r.requiredMods;
        });
        if (!taken) settings.rules.push_back(r);
    }
    for (const HIDMapping& m : preset.hid) {
        // Only the source key is compared, so a merge never adds a second replacement for one key.
        // The Caps Lock presets share one mapping, which is added once however many of them are
        // merged.
        const bool mapped = std::any_of(settings.hidMappings.begin(), settings.hidMappings.end(),
                                        [&](const HIDMapping& have) { return have.src == m.src; });
        if (!mapped) settings.hidMappings.push_back(m);
    }
    return settings;
}

} // namespace inputcore::InputPresets
