/*
 * Builds the section that pins the system input to one microphone and explains in a line of text
 * what the pinner is doing. The checkbox and the picker write through the audio model, and the
 * status text and its colour are derived from the model's settings and the pinner's latest report
 * each time the body is built. The section holds no state of its own, so what it shows follows
 * from the model. It also defines the helper that places a section's menu, which the microphone
 * panel uses too.
 */
#include "Quendal/Audio/MicrophoneInputSection.h"
#include "Support/Unicode.h"

#include "Quendal/Seams/SectionControlsSeam.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>

namespace audioapp {

using namespace viewkit;

const EnvironmentKey<SectionControlsBuilder>& sectionControlsKey = seams::sectionControlsKey;

// An unset builder is tested first because calling an empty std::function throws.
Element sectionControls(const SectionControlsBuilder& builder, const std::string& sectionID) {
    return builder ? builder(sectionID) : Empty();
}

// The tests run from the most general reason to the most specific, and later ones rely on earlier
// ones: the report is dereferenced only after the null check, and the pinned UID only after the
// test for a missing choice.
std::string MicrophoneInputSection::micStatus() const {
    const AudioModel& model = *m;
    const auto nameOr = [&model](const std::optional<std::string>& uid, const char* none) {
        return uid ? support::shown::name(model.name(*uid)) : std::string(none);
    };
    if (!model.settings().inputPin.enabled)
        return "Off. Current input: " + nameOr(model.defaultInputUID.get(), "none") + ".";
    const auto& status = model.pinStatus.get();
    // The pinner runs while the audio or the microphone feature is on; with both off no report
    // will come.
    if (!status && !model.audioActive() && !model.micActive())
        return "Off while Audio and Microphone are switched off on the Features page.";
    if (!status) return "Starting…";
    const auto pinned = model.pinnedUID();
    if (!pinned) return "Pick an input to keep.";
    // Backing off is tested before holding, since the preferred device is connected in both cases.
    if (status->preferredConnected && status->backedOff)
        return "Another app keeps changing the input, so Norvane paused for a moment.";
    if (status->preferredConnected) {
        // With three corrections this gives "Holding <name> (restored 3×)."; with none the bracket
        // is left out.
        std::string text = "Holding " + nameOr(status->activeUID, "?");
        if (status->corrections >= 1) text += " (restored " + std::to_string(status->corrections) + "×)";
        return text + ".";
    }
    return support::shown::name(model.name(*pinned)) + " is not connected. Using " + nameOr(status->activeUID, "none") +
           " until it is.";
}

// Grey means there is nothing to judge: the pin is off or no report has come. Green needs the
// preferred input connected and no back-off; otherwise the line is orange.
Color MicrophoneInputSection::micStatusColor() const {
    const AudioModel& model = *m;
    const auto& status = model.pinStatus.get();
    if (!model.settings().inputPin.enabled || !status) return Color::secondary();
    return status->preferredConnected && !status->backedOff ? Color::green() : Color::orange();
}

Element MicrophoneInputSection::body() const {
    AudioModel& model = *m;
    const auto pinned = model.pinnedUID();
    const auto inputs = model.inputDevices();

    std::vector<Option<std::string>> options{{"", "Choose an input"}};
    // A pinned device missing from the inputs gets its own entry, so the picker still has an
    // option that matches its selection.
    const bool pinnedListed =
        pinned && std::ranges::any_of(inputs, [&](const audiocore::AudioDeviceInfo& d) { return d.uid == *pinned; });
    if (pinned && !pinnedListed)
        options.push_back({*pinned, support::shown::name(model.name(*pinned)) + " (not connected)"});
    for (const auto& d : inputs) options.push_back({d.uid, support::shown::name(d.name)});

    auto pinOn = Binding<bool>([&model] { return model.settings().inputPin.enabled; },
                               [&model](bool on) {
                                   // The whole settings record is copied, one field changed and
                                   // the copy handed back, so the other settings pass through
                                   // unaltered.
                                   audiocore::AudioSettings s = model.settings();
                                   s.inputPin.enabled = on;
                                   model.setSettings(std::move(s));
                               });
    // The picker works with plain strings and the model with an optional, so an empty choice is
    // turned into no pin.
    auto choice = Binding<std::string>(
        [&model] { return model.pinnedUID().value_or(""); },
        [&model](std::string uid) { model.setPinned(uid.empty() ? std::nullopt : std::optional(uid)); });
    return VStack(
        leading, 8,
        {
            SectionLabel("Microphone input"),
            sectionControls(*controls, "audio.inputPin"),
            Toggle("Always use this input", pinOn).toggleStyle(ToggleStyle::checkbox),
            Picker("Input", choice, std::move(options)),
            Text(micStatus()).font(Brand::caption).foregroundStyle(micStatusColor()),
            Text(
                "Keeps Bluetooth headsets and other devices from taking over the system input. Apps that choose their own microphone can still use a different input.")
                .font(Brand::caption2)
                .foregroundStyle(Color::secondary())
                .fixedSize(false, true),
        });
}

} // namespace audioapp
