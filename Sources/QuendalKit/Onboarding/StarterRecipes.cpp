/*
 * Turns a gear scan into the proposed first plan and keeps no state between calls. plan() picks
 * out the outside devices, then appends lines, gear notes and off entries section by section, so
 * the order of the sections is the order in the result. The helpers build one line or note each,
 * while choices between several devices, such as which display answers or which microphone wins,
 * are made in plan() itself. The chosen microphone is carried to the end, where it helps decide
 * the plan's name. firstSetup changes which lines are offered and which start accepted.
 */
#include "QuendalKit/Onboarding/StarterRecipes.h"

#include "QuendalKit/KnownGear.h"
#include "Support/Unicode.h"

namespace quendalkit {

std::string_view rawValue(StarterAction::Kind kind) {
    using K = StarterAction::Kind;
    switch (kind) {
    case K::windowLayouts: return "windowLayouts";
    case K::keepAwake: return "keepAwake";
    case K::pinInput: return "pinInput";
    case K::micSource: return "micSource";
    case K::inputPreset: return "inputPreset";
    case K::displayControl: return "displayControl";
    case K::outputEQ: return "outputEQ";
    case K::clipboard: return "clipboard";
    }
    // Reached only by a value outside the enum.
    return {};
}

} // namespace quendalkit

namespace quendalkit::StarterRecipes {

namespace {

// " · ", the separator of a screen note's suffix.
constexpr std::string_view starterDot = " · ";

bool starterTested(std::string_view name) { return KnownGear::isTested(name); }
// Finds the letters anywhere in the name and in either case, so "Studio Mic" and "USB Microphone"
// both count.
bool starterNamesMic(std::string_view name) { return support::unicode::containsIgnoringCase(name, "mic"); }

// A transport not listed here, an empty one included, reads as External. Built-in devices do not
// get this far, because plan() filters them out first.
std::string starterTransportName(std::string_view transport) {
    if (transport == "usb") return "USB";
    if (transport == "bluetooth") return "Bluetooth";
    if (transport == "hdmi") return "HDMI";
    if (transport == "displayPort") return "DisplayPort";
    if (transport == "airplay") return "AirPlay";
    return "External";
}

StarterLine windowLayoutsLine(const GearScan& scan, const std::vector<GearScan::Screen>& externals) {
    std::vector<std::string> actions;
    std::string detail;
    if (externals.empty()) {
        actions = {"leftHalf", "rightHalf", "maximize", "center", "restore"};
        detail = "Halves and maximize for the laptop screen";
    } else {
        // The widest external; ties keep the earlier screen.
        const GearScan::Screen* pick = &externals.front();
        // A screen with a height of 0 has an aspect of 0, so it gives way to a screen with real
        // dimensions.
        for (const auto& s : externals)
            if (s.aspect() > pick->aspect()) pick = &s;
        // 5120×1440 gives about 3.56 and gets the thirds; 3840×2160 gives about 1.78 and gets the
        // quarters.
        if (pick->height >= 1 && pick->aspect() >= 2.0) {
            actions = {"leftHalf",       "rightHalf",     "firstThird", "centerThird", "lastThird",
                       "firstTwoThirds", "lastTwoThirds", "center",     "maximize",    "restore"};
            detail = "Thirds and two-thirds for the ultrawide, plus halves";
        } else {
            actions = {"leftHalf",    "rightHalf", "topLeft", "topRight", "bottomLeft",
                       "bottomRight", "maximize",  "center",  "restore"};
            detail = "Halves and quarters";
        }
    }
    // Counts the built-in screen too, unlike the choice above: a laptop with one external has two
    // screens and gets nextDisplay. previousDisplay waits for a third, since with two screens next
    // and previous are the same one.
    if (scan.screens.size() >= 2) {
        actions.push_back("nextDisplay");
        if (scan.screens.size() >= 3) actions.push_back("previousDisplay");
        detail += ", and a shortcut to send a window to the other display";
    }
    return {"windows.layouts",
            Feature::windows,
            std::move(detail),
            Fit::tested,
            true,
            StarterAction::windowLayouts(std::move(actions))};
}

GearNote screenNote(const GearScan& scan, const GearScan::Screen& screen, std::size_t index) {
    std::string detail = std::to_string(screen.width) + "×" + std::to_string(screen.height) + std::string(starterDot);
    Fit fit;
    // The Mac is checked before the screen's answer, so without Apple Silicon even an answer of
    // true gives unavailable.
    if (!scan.mac.appleSilicon) {
        detail += "display control needs an Apple Silicon Mac";
        fit = Fit::unavailable;
    } else if (!screen.answers) {
        // Kept apart from an answer of false: on Apple Silicon, plan() still offers the display
        // line while an answer is missing.
        detail += "has not answered yet";
        fit = Fit::untested;
    } else if (*screen.answers) {
        detail += "answers display control";
        fit = starterTested(screen.name) ? Fit::tested : Fit::checked;
    } else {
        detail += "does not answer display control on this connection";
        fit = Fit::unavailable;
    }
    // The index is the position among the externals, so the id names a place in this scan and not
    // a lasting device.
    return {"screen." + std::to_string(index), "display", screen.name, std::move(detail), fit};
}

GearNote audioNote(const GearScan::Audio& device) {
    std::string kind, symbol;
    // Input is tested first, so the output flag matters only for devices that can record.
    if (!device.hasInput) {
        kind = "speakers or headphones";
        symbol = "speaker.wave.2";
    } else if (!device.hasOutput || starterNamesMic(device.name)) {
        // A device with both directions is a microphone when its name says so, because USB
        // microphones can carry a headphone output; otherwise it is taken for a headset.
        kind = "microphone";
        symbol = "mic";
    } else {
        kind = "headset";
        symbol = "speaker.wave.2";
    }
    // Sound over a display cable stays untested even under a known name, since that name may be
    // the display's and say nothing about its audio.
    const bool displayAudio = device.transport == "displayPort" || device.transport == "hdmi";
    const Fit fit = displayAudio || !starterTested(device.name) ? Fit::untested : Fit::tested;
    return {"audio." + device.uid, std::move(symbol), device.name, starterTransportName(device.transport) + " " + kind,
            fit};
}

} // namespace

StarterPlan plan(const GearScan& scan, bool firstSetup) {
    StarterPlan out;
    const auto externals = scan.externals();
    // Holds pointers into scan.audio, which stay valid because the scan is const here and outlives
    // the call.
    std::vector<const GearScan::Audio*> outside;
    for (const auto& a : scan.audio)
        if (a.transport != "builtIn") outside.push_back(&a);

    // 1. Window layouts.
    out.lines.push_back(windowLayoutsLine(scan, externals));

    // 2. Screen notes.
    for (std::size_t i = 0; i < externals.size(); ++i) out.gear.push_back(screenNote(scan, externals[i], i));

    // 3. Display control.
    if (externals.empty()) {
        // Each path through this section adds exactly one entry for the display feature, either a
        // line or an off entry with its reason.
        out.off.push_back({Feature::display, "No external display is connected."});
    } else if (!scan.mac.appleSilicon) {
        out.off.push_back({Feature::display, "Display control needs an Apple Silicon Mac."});
    } else {
        const GearScan::Screen* answering = nullptr;
        bool someUnknown = false;
        for (const auto& s : externals) {
            // An absent answer does not equal true, so only a real yes counts, and the first such
            // screen in scan order is kept.
            if (!answering && s.answers == true) answering = &s;
            if (!s.answers) someUnknown = true;
        }
        // One answering screen is enough: with answers of false, absent and true, the third screen
        // is named and the other two do not matter.
        if (answering) {
            if (starterTested(answering->name))
                out.lines.push_back({"display.control", Feature::display,
                                     "Brightness, contrast and color on the " + answering->name, Fit::tested, true,
                                     StarterAction::displayControl()});
            else
                out.lines.push_back({"display.control", Feature::display,
                                     "The " + answering->name +
                                         " answered. The controls it supports appear on the External displays page",
                                     Fit::checked, true, StarterAction::displayControl()});
        } else if (someUnknown) {
            out.lines.push_back({"display.control", Feature::display,
                                 "The display has not answered yet. Left on so you can try it", Fit::untested, true,
                                 StarterAction::displayControl()});
        } else {
            // Reached only when every external answered false; the reason names the first of them.
            out.off.push_back(
                {Feature::display, externals.front().name + " does not answer display control on this connection."});
        }
    }

    // 4. Audio notes.
    for (const auto* a : outside) out.gear.push_back(audioNote(*a));

    // 5. Equalizer.
    if (firstSetup) {
        // Looks through the built-in devices as well, so a laptop with nothing plugged in still
        // gets the equalizer line.
        bool anyOutput = false;
        for (const auto& a : scan.audio) anyOutput = anyOutput || a.hasOutput;
        if (anyOutput)
            out.lines.push_back({"audio.eq", Feature::audio, "Equalizer for the current speakers", Fit::tested, true,
                                 StarterAction::outputEQ()});
    }

    // 6. Keep awake: Bluetooth speakers and headphones without a microphone.
    for (const auto* a : outside)
        if (a->transport == "bluetooth" && a->hasOutput && !a->hasInput)
            out.lines.push_back({"audio.keepAwake." + a->uid, Feature::audio,
                                 "Keep " + a->name + " awake so it does not power off between sounds",
                                 starterTested(a->name) ? Fit::tested : Fit::untested, true,
                                 StarterAction::keepAwake(a->uid)});

    // 7. Microphone: the best USB input, by score, earliest first among equals.
    const GearScan::Audio* mic = nullptr;
    // Starts below the lowest score, so a lone USB input that scores 0 is still chosen.
    int best = -1;
    for (const auto* a : outside) {
        // Only USB inputs compete here; a Bluetooth headset is considered further down, when no
        // USB input was found.
        if (a->transport != "usb" || !a->hasInput) continue;
        const int score = starterTested(a->name) ? 2 : starterNamesMic(a->name) ? 1 : 0;
        // The comparison is strict: with scores 1, 2 and 2 the second device wins and the third
        // does not replace it.
        if (score > best) {
            best = score;
            mic = a;
        }
    }
    if (mic) {
        const Fit fit = starterTested(mic->name) ? Fit::tested : Fit::untested;
        // Shares its id with the headset line below. The two sit in opposite branches, so a plan
        // holds the id at most once, which matters because the accepted set stores ids.
        out.lines.push_back({"audio.pin", Feature::audio, "Keep " + mic->name + " as the microphone in every app", fit,
                             true, StarterAction::pinInput(mic->uid)});
        // On the first setup this line is offered but starts off; later it starts accepted and its
        // text also mentions the install.
        out.lines.push_back(
            {"mic.source", Feature::microphone,
             firstSetup
                 ? "Use " + mic->name + " with the Norvane Mic"
                 : "Use " + mic->name +
                       " as the source for the Norvane Mic. Install the virtual mic on the Microphone page to add effects",
             fit, !firstSetup, StarterAction::micSource(mic->uid)});
    } else {
        out.off.push_back({Feature::microphone, "No external microphone found."});
        const GearScan::Audio* headset = nullptr;
        for (const auto* a : outside)
            if (!headset && a->transport == "bluetooth" && a->hasInput && a->hasOutput) headset = a;
        const GearScan::Audio* builtInMic = nullptr;
        for (const auto& a : scan.audio)
            if (!builtInMic && a.transport == "builtIn" && a.hasInput) builtInMic = &a;
        // Both are needed: the built-in microphone is what gets pinned, and the headset gives the
        // line its wording. A Bluetooth headset drops to a lower sound quality while its own
        // microphone is in use, which the pin is meant to prevent.
        if (headset && builtInMic)
            out.lines.push_back({"audio.pin", Feature::audio,
                                 "Keep the Mac’s own microphone as the input when " + headset->name +
                                     " connects, so its sound stays in high quality",
                                 Fit::untested, true, StarterAction::pinInput(builtInMic->uid)});
    }

    // 8. Logitech.
    bool anyTestedLogitech = false;
    for (std::size_t i = 0; i < scan.logitech.size(); ++i) {
        const auto& name = scan.logitech[i];
        const bool tested = starterTested(name);
        // One tested device is enough to mark the shared side-button line as tested, while each
        // note keeps its own fit.
        anyTestedLogitech = anyTestedLogitech || tested;
        // The position makes the id, so two devices with the same name still get different ids.
        out.gear.push_back({"logi." + std::to_string(i), "computermouse", name, "Logitech device",
                            tested ? Fit::tested : Fit::untested});
    }
    if (!scan.logitech.empty())
        out.lines.push_back(
            {"input.backForward", Feature::remap, "Mouse side buttons go back and forward in browsers and Finder",
             anyTestedLogitech ? Fit::tested : Fit::untested, true, StarterAction::inputPreset("mouse-back-forward")});

    // 9, 10. Always offered.
    out.lines.push_back({"input.capsHyper", Feature::remap, "Caps Lock: Escape on a tap, Hyper (⌃⌥⇧⌘) while held",
                         Fit::tested, false, StarterAction::inputPreset("caps-hyper")});
    // Starts accepted only outside the first setup, while the Caps Lock line before it starts off
    // in both cases.
    out.lines.push_back({"clipboard.history", Feature::clipboard,
                         "Clipboard history with search, pins and plain-text paste", Fit::tested, !firstSetup,
                         StarterAction::clipboard()});

    // 11. Name and symbol.
    if (externals.empty() && !mic) {
        // Either an external screen or a chosen USB microphone makes it a desk; a laptop with just
        // a Bluetooth headset stays on the road.
        out.name = "On the road";
        out.symbol = "laptopcomputer";
    } else {
        out.name = "Desk";
        out.symbol = "house";
    }
    return out;
}

} // namespace quendalkit::StarterRecipes
