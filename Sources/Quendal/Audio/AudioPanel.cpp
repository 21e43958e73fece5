/*
 * Builds the audio page's elements from the audio model and the feature store. body() stacks the
 * sections; eqSection() joins the switch, the status from eqStatus() and the band editor, while
 * statusLine() turns an engine state into words without touching the page. Data goes round in a
 * circle: a binding reads the model at the moment it is asked, and its setter hands a changed copy
 * back to the model. These closures hold a plain pointer to the model, so it must outlive the
 * elements built here.
 */
#include "Quendal/Audio/AudioPanel.h"
#include "Quendal/Audio/MicrophoneInputSection.h"
#include "Quendal/Audio/PluginRackView.h"
#include "Quendal/Seams/SetAsideNote.h"
#include "Quendal/Seams/SettingsNotSaved.h"
#include "Support/Unicode.h"

#include "Quendal/Audio/EQBandsView.h"
#include "Quendal/Audio/MixerSection.h"
#include "Quendal/Audio/OutputDynamicsView.h"
#include "QuendalKit/Permission.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace audioapp {

using namespace viewkit;
using audiocore::AudioSettings;
using audiocore::EQProfile;

// The two seam builders are looked up by key, so they need their keys here; the model and the
// feature store are bound in their own declarations.
AudioPanel::AudioPanel()
    : sectionControls(this, seams::sectionControlsKey), shareSection(this, seams::shareButtonKey) {}

// Without a default label the compiler can point out a tone that was added but not handled. The
// secondary tone leaves the switch and shares the final return with values outside the
// enumeration.
Color toneColor(AudioPanel::Tone tone) {
    switch (tone) {
    case AudioPanel::Tone::good: return Color::green();
    case AudioPanel::Tone::warn: return Color::orange();
    case AudioPanel::Tone::bad: return Color::red();
    case AudioPanel::Tone::secondary: break;
    }
    return Color::secondary();
}

// Depends on its two arguments alone. None means that no line is drawn at all, which eqStatus()
// turns into an empty element. eqEnabled matters just for an engine that is off.
std::optional<AudioPanel::StatusLine> AudioPanel::statusLine(const OutputEngine::State& state, bool eqEnabled) {
    using K = OutputEngine::State::Kind;
    switch (state.kind) {
    case K::off:
        // An engine that is off while the equalizer is switched on has yet to report something
        // else, so the page says it is starting instead of showing nothing.
        if (!eqEnabled) return std::nullopt;
        return StatusLine{"Starting…", Tone::secondary, false};
    case K::running:
        if (state.muted) return StatusLine{"Equalizing " + support::shown::name(state.text), Tone::good, false};
        return StatusLine{"Waiting for the first sound to confirm audio capture on " +
                              support::shown::name(state.text) + "…",
                          Tone::warn, false};
    // Here and in the failed case state.text is the whole sentence to show; in the running case it
    // is a name that goes through shown::name and into a sentence. Only a failure offers the link
    // to the recording settings.
    case K::unavailable: return StatusLine{state.text, Tone::warn, false};
    case K::failed: return StatusLine{state.text, Tone::bad, true};
    }
    return std::nullopt;
}

std::string AudioPanel::featureOffText(quendalkit::Feature feature) {
    return std::string(quendalkit::shortTitle(feature)) + " is switched off on the Features page.";
}

std::string AudioPanel::switchOnTitle(quendalkit::Feature feature) {
    return "Switch " + std::string(quendalkit::shortTitle(feature)) + " On";
}

// The button's action runs long after this call has returned, so it keeps a pointer to the store
// and not the local reference. The store has to live as long as the element does.
Element AudioPanel::featureOffNote(quendalkit::FeatureStore& features, quendalkit::Feature feature) {
    quendalkit::FeatureStore* store = &features;
    return HStack(center, 8,
                  {
                      Text(featureOffText(feature))
                          .font(Brand::caption)
                          .foregroundStyle(Color::secondary())
                          .fixedSize(false, true),
                      Button(switchOnTitle(feature), [store, feature] { store->setEnabled(feature, true); })
                          .controlSize(ControlSize::small),
                  });
}

Element AudioPanel::levelMeter() const {
    // The peak of what is played, after the mix and processing, on a -60 … 0 dBFS scale: muting
    // every app or turning one down shows here.
    const float peak = m->eqOutputLevel.get();
    // The logarithm is taken for a positive peak only; zero becomes minus infinity, which the
    // lines below treat as an empty bar and the word "silent". A peak of 0.5 gives about -6 dB, so
    // the fraction is (-6 + 60) / 60 = 0.9. Peaks above 1 give more than 0 dB and the clamp keeps
    // the bar at full width.
    const double db = peak > 0 ? 20 * std::log10(static_cast<double>(peak)) : -infinity;
    const double fraction = std::isfinite(db) ? std::clamp((db + 60) / 60, 0.0, 1.0) : 0.0;
    char value[32];
    // The spoken value shares the bar's lower end: a peak of 0.0001 is -80 dB and reads "-60 dB".
    // The upper end is not limited, so a peak of 2 reads "6 dB" beside a full bar.
    if (std::isfinite(db)) std::snprintf(value, sizeof value, "%.0f dB", std::max(db, -60.0));
    else std::snprintf(value, sizeof value, "silent");
    return Canvas([fraction](Painter& p, Size s) {
               p.fill(Path::roundedRect({{0, 0}, s}, s.height / 2), Color::quaternary());
               // The fill is never narrower than it is high, so its rounded ends keep their shape:
               // at a fraction of 0.01 the 72 wide meter would get 0.72, and gets 5 instead.
               // Orange begins above 0.95, which is -3 dB on this scale.
               if (fraction > 0)
                   p.fill(Path::roundedRect({{0, 0}, {std::max(s.height, s.width * fraction), s.height}}, s.height / 2),
                          fraction > 0.95 ? Color::orange() : Color::green());
           })
        .frame(72, 5)
        .accessibilityLabel("Output level")
        .accessibilityValue(value);
}

Element AudioPanel::eqStatus() const {
    // With the feature off no engine runs, so no status would ever come.
    if (!features->isEnabled(quendalkit::Feature::audio)) return featureOffNote(*features, quendalkit::Feature::audio);
    const AudioSettings& s = m->settings();
    const auto line = statusLine(m->eqState.get(), s.eq.enabled);
    if (!line) return Empty();
    // The meter is tied to the engine kind and not to the tone, so it also shows while the line
    // still waits for the first sound.
    const bool running = m->eqState.get().kind == OutputEngine::State::Kind::running;
    return VStack(
        leading, 4,
        {
            HStack(
                center, 8,
                {
                    Text(line->text).font(Brand::caption).foregroundStyle(toneColor(line->tone)).fixedSize(false, true),
                    If(running,
                       [&] {
                           return Group({Spacer(), levelMeter()});
                       }),
                }),
            If(line->offersSettings,
               [] {
                   return Link(openRecordingSettingsTitle, quendalkit::settingsURL(quendalkit::Permission::systemAudio))
                       .font(Brand::caption);
               }),
        });
}

Element AudioPanel::eqSection() const {
    AudioModel* model = &*m;
    const AudioSettings& s = model->settings();
    // The setter copies the whole settings, changes one field and passes the copy to setSettings,
    // so the model receives each edit as one complete value. The other bindings on the settings
    // below follow the same pattern.
    auto enabled = Binding<bool>([model] { return model->settings().eq.enabled; },
                                 [model](bool on) {
                                     AudioSettings next = model->settings();
                                     next.eq.enabled = on;
                                     model->setSettings(std::move(next));
                                 });
    const std::optional<std::string> deviceUID = model->eqDeviceUID();
    // A profile that is not flat keeps the bands on the page even with the equalizer off, so
    // existing adjustments stay visible and can be edited. Only a flat profile with the switch off
    // hides them.
    const bool showsBands = s.eq.enabled || !(model->eqProfile() == EQProfile::flat());

    auto editing = [&]() -> Element {
        auto target = Binding<std::string>([model] { return model->settings().eq.targetUID.value_or(""); },
                                           [model](std::string uid) {
                                               AudioSettings next = model->settings();
                                               // An empty uid is stored as no target at all, which
                                               // is how the settings express following the default
                                               // output.
                                               next.eq.targetUID = uid.empty() ? std::nullopt : std::optional(uid);
                                               model->setSettings(std::move(next));
                                           });
        std::vector<Option<std::string>> outputs;
        // This option carries the same value that the getter above gives when no target is stored.
        // The two must stay equal, or the picker would find no option matching its selection.
        outputs.push_back({"", "Follow default output"});
        for (const auto& d : model->outputDevices()) outputs.push_back({d.uid, support::shown::name(d.name)});

        Element separate = Empty();
        if (deviceUID) {
            // Copied out of the optional because the closures below are called after eqSection()
            // has returned. The checkbox therefore stays bound to the device it was drawn for.
            const std::string uid = *deviceUID;
            // There is no separate flag: having an entry under the device's uid is what "separate
            // settings" means.
            auto own = Binding<bool>([model, uid] { return model->settings().eq.profiles.contains(uid); },
                                     [model, uid](bool on) {
                                         AudioSettings next = model->settings();
                                         // A new entry starts from the default profile's current
                                         // values. Switching off erases the entry with its
                                         // adjustments, so switching on again starts from the
                                         // default profile and not from the earlier values.
                                         if (on) next.eq.profiles[uid] = next.eq.defaultProfile;
                                         else next.eq.profiles.erase(uid);
                                         model->setSettings(std::move(next));
                                     });
            separate =
                Toggle(Text("Separate settings for " + support::shown::name(model->name(uid))).font(Brand::caption),
                       own)
                    .toggleStyle(ToggleStyle::checkbox);
        }
        auto profile = Binding<EQProfile>(
            [model] {
                // Asks for the device again at each read, unlike the checkbox above with its fixed
                // uid, so the bands follow a change of output. Without a device they edit the
                // default profile.
                const auto uid = model->eqDeviceUID();
                const auto& eq = model->settings().eq;
                return uid ? eq.profile(*uid) : eq.defaultProfile;
            },
            [model](EQProfile p) { model->setEQProfile(p); });
        return Group({
            Picker("Output", target, std::move(outputs)).labelsHidden(),
            separate,
            make<EQBandsView>(profile, [model] { model->flushSettings(); }),
        });
    };

    return VStack(leading, 8,
                  {
                      HStack(center,
                             {
                                 SectionLabel("Equalizer"),
                                 Spacer(),
                                 Toggle("Equalizer", enabled)
                                     .labelsHidden()
                                     .toggleStyle(ToggleStyle::switchStyle)
                                     .controlSize(ControlSize::regular),
                             }),
                      seams::sectionControls(*sectionControls, "audio.eq"),
                      eqStatus(),
                      If(showsBands, editing),
                  });
}

Element AudioPanel::microphoneInputSection() const { return make<MicrophoneInputSection>(); }

Element AudioPanel::outputPluginRack() const { return make<PluginRackView>(PluginTarget::output); }

Element AudioPanel::systemEffects() const {
    return Group({
        Divider(),
        SectionLabel("System effects"),
        seams::sectionControls(*sectionControls, "audio.outputfx"),
        make<OutputDynamicsView>(),
        outputPluginRack(),
    });
}

Element AudioPanel::body() const {
    const bool eqOn = m->settings().eq.enabled;
    const bool micOff = !features->isEnabled(quendalkit::Feature::microphone);
    // Made before the stack so that its divider can depend on it: with the microphone feature on
    // the element is empty, and neither the section nor the line above it appears.
    Element micInput = micOff ? microphoneInputSection() : Empty();
    return VStack(leading, 14,
                  {
                      PanelHeader("slider.vertical.3", "Audio", std::string("Equalizer, effects, routing"),
                                  seams::shareSectionButton(*shareSection, "audio")),
                      If(m->saveFailed.get(),
                         [&] { return seams::settingsNotSaved("the audio settings", m->saveFailure.get()); }),
                      seams::setAsideNote("the audio settings file", m->setAsideFile),
                      make<MixerSection>(),
                      eqSection(),
                      If(eqOn, [this] { return systemEffects(); }),
                      If(!micInput.isEmpty(),
                         [&] {
                             return Group({Divider(), micInput});
                         }),
                      Divider(),
                      keepAliveSection(),
                  });
}

} // namespace audioapp
