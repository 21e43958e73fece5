/*
 * Draws the microphone page: driver installation, engine status, level meters and the effect
 * controls, over one shared audio model. Controls read the model's settings when the page is built
 * and write back by copying the whole record, changing their part and passing it to setSettings;
 * the sliders also call flushSettings once a drag ends. Driver state, engine state, levels and
 * save errors come from the model as separate values and decide which texts and controls appear.
 * The processing controls are shown only while the microphone setting is enabled, whatever the
 * engine is doing.
 */
#include "Quendal/Audio/MicrophonePanel.h"
#include "Quendal/Audio/AudioPanel.h"
#include "Quendal/Audio/EQBandsView.h"
#include "Quendal/Seams/SettingsNotSaved.h"
#include "Support/Unicode.h"

#include "Quendal/Audio/PluginRackView.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace audioapp {

using namespace viewkit;
using audiocore::AudioSettings;
using audiocore::MicSettings;

namespace {

// A two-way binding to one field of the microphone settings, reached by `path` (a generic
// lambda from MicSettings to the field); a write assigns a changed copy of the whole record.
template <class Path> auto micField(AudioModel& model, Path path) {
    using T = std::decay_t<decltype(path(std::declval<MicSettings&>()))>;
    // The getter returns a copy of the field, not a reference. The path is called on both a const
    // and a mutable record, which is why callers pass a lambda taking auto&. The model is held by
    // reference and must outlive the binding.
    return Binding<T>([&model, path] { return T(path(model.settings().mic)); },
                      [&model, path](T value) {
                          // The record is copied when the write happens, not when the binding is
                          // made, so a change made to another field in between is kept.
                          AudioSettings s = model.settings();
                          path(s.mic) = std::move(value);
                          model.setSettings(std::move(s));
                      });
}

const std::string norvaneMic = "Norvane Mic";

// A switch in the platform's default style for settings, a checkbox.
Element checkboxToggle(std::string title, Binding<bool> isOn) {
    return Toggle(std::move(title), std::move(isOn)).toggleStyle(ToggleStyle::checkbox);
}

} // namespace

// Converts a linear peak to decibels: 0.5 gives about -6.0, 1.0 gives 0. Peaks of 0.00001 (-100
// dB) or less, and NaN, take the fixed value -90, which keeps log10 away from zero and lands below
// the limit at which ofDB prints the infinity sign.
MicrophonePanel::Level MicrophonePanel::Level::of(float peak) {
    return ofDB(peak > 0.00001f ? 20.0 * std::log10(static_cast<double>(peak)) : -90.0);
}

MicrophonePanel::Level MicrophonePanel::Level::ofDB(double dB) {
    Level l;
    l.dB = dB;
    // The bar covers -60 to 0 dB: -30 fills half, -6 fills 0.9. Quieter levels leave it empty and
    // levels above 0 fill it without overrunning.
    l.fraction = std::clamp((l.dB + 60.0) / 60.0, 0.0, 1.0);
    // The limits themselves belong to the calmer colour: exactly -3 is orange and exactly -12 is
    // green.
    l.color = l.dB > -3 ? Color::red() : l.dB > -12 ? Color::orange() : Color::green();
    // The text has a lower floor than the bar, so at -70 the bar is already empty while the number
    // is still printed.
    if (l.dB <= -89) {
        l.text = "–∞";
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f", l.dB);
        l.text = text;
    }
    return l;
}

// The format forces a sign and ends in a space, so 3 with "dB" gives "+3.0 dB".
std::string MicrophonePanel::sliderValueText(double value, const std::string& unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%+.1f ", value);
    return text + unit;
}

// Reads the whole profile but writes back only the preamp and the bands. The stored enabled flag
// is left as it is, so a profile edited from an older copy can't undo the "Enabled" checkbox,
// which has its own binding.
Binding<audiocore::EQProfile> MicrophonePanel::equalizerBinding(AudioModel& model) {
    return Binding<audiocore::EQProfile>([&model] { return model.settings().mic.eq; },
                                         [&model](audiocore::EQProfile profile) {
                                             AudioSettings s = model.settings();
                                             s.mic.eq.preampDB = profile.preampDB;
                                             s.mic.eq.bands = std::move(profile.bands);
                                             model.setSettings(std::move(s));
                                         });
}

Element MicrophonePanel::bar(const std::string& caption, float peak) {
    const Level level = Level::of(peak);
    const double fraction = level.fraction;
    const Color fill = level.color;
    return HStack(center, 6,
                  {
                      Text(caption).font(Brand::caption2).frame(FrameSpec{.width = 22, .alignment = leading}),
                      GeometryReader([fraction, fill](Size size) {
                          // The fill is drawn over the track from the leading edge. Its width is a
                          // share of the measured width: with 200 points and a fraction of 0.5 it
                          // is 100.
                          return ZStack(leading, {
                                                     Capsule().fill(Color::quaternary()),
                                                     Capsule().fill(fill).frame(size.width * fraction, 6),
                                                 });
                      }).frame(FrameSpec{.height = 6, .maxWidth = infinity}),
                      Text(level.text)
                          .font(Brand::caption2)
                          .monospacedDigit()
                          .frame(FrameSpec{.width = 28, .alignment = trailing}),
                  })
        .accessibilityElement(Semantics::Children::combine)
        .accessibilityLabel(caption + " level")
        .accessibilityIdentifier("level." + caption);
}

// This overload prints the value exactly as stored, even if it lies outside the slider's bounds.
// Use the one taking a ControlRange where text and range must agree.
Element MicrophonePanel::slider(const std::string& caption, Binding<double> value, double minimum, double maximum,
                                const std::string& unit) const {
    // The text must be made first, because the next line moves the binding away.
    const std::string shown = sliderValueText(value.get(), unit);
    return sliderLine(caption, std::move(value), minimum, maximum, shown);
}

// Clamps only the text: a stored value beyond the range reads as the range's end. The stored value
// itself stays unchanged until the slider writes.
Element MicrophonePanel::slider(const std::string& caption, Binding<double> value, audiocore::ControlRange range,
                                const std::string& unit) const {
    const std::string shown = sliderValueText(range.clamp(value.get()), unit);
    return sliderLine(caption, std::move(value), range.lower, range.upper, shown);
}

// Shared layout of both slider overloads, with a step of 0.5. The caller supplies the finished
// text, so this method does not need to know whether the value was clamped.
Element MicrophonePanel::sliderLine(const std::string& caption, Binding<double> value, double minimum, double maximum,
                                    std::string shown) const {
    AudioModel* model = &*m;
    return HStack(
        center, 8,
        {
            Text(caption).font(Brand::callout).frame(FrameSpec{.width = 90, .alignment = leading}),
            Slider(value, minimum, maximum, 0.5,
                   [model](bool editing) {
                       // Runs when the drag ends rather than on each movement; the movements
                       // themselves have already gone through the binding.
                       if (!editing) model->flushSettings();
                   })
                .accessibilityLabel(caption),
            Text(shown).font(Brand::caption).monospacedDigit().frame(FrameSpec{.width = 64, .alignment = trailing}),
        });
}

// Two separate facts are combined: whether the driver is installed and whether it is loaded.
// Symbol and text test loaded first, then installed, which gives the waiting state between the
// two. The button and the explanation at the bottom go by installed alone.
Element MicrophonePanel::driverSection() const {
    AudioModel& model = *m;
    const bool loaded = model.micLoaded();
    const bool installed = model.driverInstalled.get();
    const char* symbol = loaded ? "checkmark.circle.fill" : installed ? "arrow.triangle.2.circlepath" : "circle.dashed";
    const Color symbolColor = loaded ? Color::green() : Color::secondary();
    const char* text = loaded      ? "Norvane Mic is installed and loaded"
                       : installed ? "Installed; waiting for macOS to load it"
                                   : "Norvane Mic is not installed";
    Element button = installed
                         ? Button("Remove", [&model] { model.uninstallDriver(); }).controlSize(ControlSize::regular)
                         : Button("Install", [&model] { model.installDriver(); })
                               .buttonStyle(BuiltinButtonStyle::borderedProminent)
                               .controlSize(ControlSize::regular);
    // The message is optional and is dereferenced only inside the builder that belongs to the
    // has_value test. Moving the dereference out of it would read an empty optional.
    const auto& message = model.installMessage.get();
    return VStack(
        leading, 6,
        {
            HStack(center, 8,
                   {
                       Image(symbol).foregroundStyle(symbolColor),
                       Text(text).font(Brand::callout),
                       Spacer(),
                       std::move(button),
                   }),
            If(message.has_value(),
               [&] { return Text(*message).font(Brand::caption).foregroundStyle(Color::orange()); }),
            If(!installed,
               [] {
                   return Text(
                              "Adds a virtual microphone so effects reach every app. Needs your administrator password once, and audio restarts for a second or two.")
                       .font(Brand::caption2)
                       .foregroundStyle(Color::secondary())
                       .fixedSize(false, true);
               }),
        });
}

// Turns the engine's state into at most one line. The state's text has two meanings: while running
// it is the source's name, and after a failure it is the message to show. The off state shows
// nothing.
Element MicrophonePanel::engineStatus() const {
    using Case = MicControl::State::Case;
    const auto& state = m->micState.get();
    switch (state.kind) {
    case Case::running:
        return Text("Processing " + support::shown::name(state.text) + " → " + norvaneMic)
            .font(Brand::caption)
            .foregroundStyle(Color::green());
    case Case::failed: return Text(state.text).font(Brand::caption).foregroundStyle(Color::red());
    case Case::off: return Empty();
    case Case::driverMissing:
        return Text("Norvane Mic is not loaded.").font(Brand::caption).foregroundStyle(Color::orange());
    // The state alone does not tell "nothing chosen" from "chosen but absent", so the choice is
    // compared with the current inputs to pick the sentence.
    case Case::sourceMissing: {
        // A chosen microphone that is unplugged is named, as the Source picker lists it.
        const auto& chosen = m->settings().mic.sourceUID;
        const auto inputs = m->inputDevices();
        // True only for a non-empty choice whose UID is not among the inputs. A choice that is
        // listed falls through to the general request to choose a microphone.
        const bool unplugged =
            chosen && !chosen->empty() &&
            std::none_of(inputs.begin(), inputs.end(), [&](const auto& d) { return d.uid == *chosen; });
        const std::string text = unplugged ? support::unicode::isolated(m->name(*chosen)) +
                                                 " is not connected. Plug it in or choose another microphone."
                                           : std::string("Choose a microphone to process.");
        return Text(text).font(Brand::caption).foregroundStyle(Color::orange());
    }
    }
    // Reached only if the kind matches none of the cases; it gives the function a result on that
    // path too.
    return Empty();
}

// Both bars use one copy of the levels, so input and output come from the same reading.
Element MicrophonePanel::meter() const {
    const auto levels = m->micLevels.get();
    // While no chain runs the model's levels stand at silence, and the meters say why.
    const bool running = m->micState.get().kind == MicControl::State::Case::running;
    return VStack(center, 3,
                  {
                      bar("In", levels.input),
                      bar("Out", levels.output),
                      If(!running,
                         [] {
                             return Text(std::string(silentText))
                                 .font(Brand::caption2)
                                 .foregroundStyle(Color::secondary())
                                 .frame(FrameSpec{.maxWidth = infinity, .alignment = leading});
                         }),
                  });
}

// The threshold slider exists only while the gate is on. The checkbox writes nothing but the
// enabled flag, so the threshold is still there when the gate is switched on again.
Element MicrophonePanel::gate() const {
    AudioModel& model = *m;
    return VStack(leading, 4,
                  {
                      checkboxToggle("Noise gate", micField(
                                                       model, [](auto& mic) -> auto& { return mic.gate.enabled; })),
                      If(model.settings().mic.gate.enabled,
                         [&] {
                             return slider("Threshold",
                                           micField(
                                               model, [](auto& mic) -> auto& { return mic.gate.thresholdDB; }),
                                           audiocore::GateSettings::thresholdRange, "dB");
                         }),
                  });
}

// Follows the same pattern as the gate, with three sliders behind one switch; switching off hides
// them and keeps their values.
Element MicrophonePanel::compressor() const {
    AudioModel& model = *m;
    return VStack(
        leading, 4,
        {
            checkboxToggle("Compressor", micField(
                                             model, [](auto& mic) -> auto& { return mic.compressor.enabled; })),
            If(model.settings().mic.compressor.enabled,
               [&] {
                   // Group lets the single builder return several rows. Threshold and make-up pass
                   // a range, so their text is clamped to it; the ratio passes plain bounds of 1
                   // and 10, so its text shows the stored number.
                   return Group({
                       slider("Threshold",
                              micField(
                                  model, [](auto& mic) -> auto& { return mic.compressor.thresholdDB; }),
                              audiocore::CompressorSettings::thresholdRange, "dB"),
                       slider("Ratio",
                              micField(
                                  model, [](auto& mic) -> auto& { return mic.compressor.ratio; }),
                              1, 10, ":1"),
                       slider("Make-up",
                              micField(
                                  model, [](auto& mic) -> auto& { return mic.compressor.makeupDB; }),
                              audiocore::CompressorSettings::makeupRange, "dB"),
                   });
               }),
        });
}

// The bands view reports the end of a drag through its callback, which is used here to flush the
// settings as the other sliders do.
Element MicrophonePanel::micEqualizer(Binding<audiocore::EQProfile> profile) const {
    return make<EQBandsView>(std::move(profile), [model = &*m] { model->flushSettings(); });
}

// Two bindings write to the same stored equalizer: the checkbox changes only the enabled flag, the
// bands view only preamp and bands. Keeping them apart is what lets both be edited without one
// overwriting the other. The bands stay editable while the equalizer is off.
Element MicrophonePanel::equalizer() const {
    AudioModel& model = *m;
    return DisclosureRow(
        "Equalizer",
        {
            VStack(leading, 8,
                   {
                       checkboxToggle("Enabled", micField(
                                                     model, [](auto& mic) -> auto& { return mic.eq.enabled; })),
                       micEqualizer(equalizerBinding(model)),
                   }),
        });
}

// Lays out the chain's controls, from the choice of source to the equalizer. The source list is
// put together first, because the picker needs an option for the stored choice even when that
// device is absent.
Element MicrophonePanel::processing() const {
    AudioModel& model = *m;
    const MicSettings& mic = model.settings().mic;
    std::vector<Option<std::string>> sources{{"", "Choose…"}};
    for (const auto& d : model.inputDevices()) sources.push_back({d.uid, support::shown::name(d.name)});
    // A chosen microphone that is unplugged stays listed, as the Input picker lists it.
    if (const auto& chosen = mic.sourceUID;
        chosen && !chosen->empty() &&
        std::none_of(sources.begin(), sources.end(), [&](const auto& o) { return o.value == *chosen; }))
        sources.push_back({*chosen, support::shown::name(model.name(*chosen)) + " (not connected)"});
    auto source = Binding<std::string>([&model] { return model.settings().mic.sourceUID.value_or(""); },
                                       [&model](std::string uid) {
                                           AudioSettings s = model.settings();
                                           // An empty selection is stored as no source, matching
                                           // the optional field that engineStatus tests.
                                           s.mic.sourceUID = uid.empty() ? std::nullopt : std::optional(uid);
                                           model.setSettings(std::move(s));
                                       });
    // Whole hertz, truncated; printed, not converted to an integer, which a stored 1e300 would
    // overflow.
    char hzText[32];
    // Gives "82 Hz" for 82.7; adding 0.0 removes the sign of a negative zero. A huge value is cut
    // off by snprintf at the buffer's size instead of overrunning it.
    std::snprintf(hzText, sizeof hzText, "%.0f Hz", std::trunc(mic.highPassHz) + 0.0);
    // Decides whether the printed text may be used. NaN, infinity and magnitudes from 1e9 up show
    // a dash, so a number cut off by the small buffer never reaches the page.
    const std::string hz = std::isfinite(mic.highPassHz) && std::fabs(mic.highPassHz) < 1e9 ? hzText : "– Hz";
    return Group({
        Picker("Source", source, std::move(sources)),
        meter(),
        HStack(center, 8,
               {slider("Gain",
                       micField(
                           model, [](auto& s) -> auto& { return s.gainDB; }),
                       MicSettings::gainRange, "dB")}),
        HStack(center, 8,
               {
                   checkboxToggle("Cut rumble below", micField(
                                                          model, [](auto& s) -> auto& { return s.highPassEnabled; })),
                   Slider(micField(
                              model, [](auto& s) -> auto& { return s.highPassHz; }),
                          40, 200, 5,
                          [&model](bool editing) {
                              // This slider is built directly, not through sliderLine, because it
                              // steps by 5 and shows unsigned whole hertz. It therefore has to
                              // flush at the end of a drag by itself.
                              if (!editing) model.flushSettings();
                          })
                       .accessibilityLabel("Cut rumble below"),
                   Text(hz).font(Brand::caption).monospacedDigit().frame(FrameSpec{.width = 56, .alignment = trailing}),
               }),
        gate(),
        compressor(),
        Divider(),
        make<PluginRackView>(PluginTarget::mic),
        Divider(),
        equalizer(),
        Text(
            "While this is on, Norvane keeps “Norvane Mic” as the system input, so every app gets the processed sound. Apps that ask which mic to use: pick Norvane Mic. If the engine stops, the input falls back to the real mic.")
            .font(Brand::caption2)
            .foregroundStyle(Color::secondary())
            .fixedSize(false, true),
    });
}

Element MicrophonePanel::body() const {
    AudioModel& model = *m;
    // Switching goes through enableMic rather than through micField, so the model handles this
    // change itself and not as an ordinary field write.
    auto processOn =
        Binding<bool>([&model] { return model.settings().mic.enabled; }, [&model](bool on) { model.enableMic(on); });
    // The checkbox is disabled until the driver is loaded, but the processing controls depend only
    // on the stored setting, so they remain visible if the driver goes away while the setting is
    // on. With the microphone feature off, a note takes the place of the engine's status, and the
    // other sections stay.
    return VStack(
        leading, 12,
        {
            PanelHeader("mic", "Microphone", std::string("Effects for every app")),
            If(model.saveFailed.get(),
               [&] { return seams::settingsNotSaved("the microphone settings", model.saveFailure.get()); }),
            // "audio.mic" offers the microphone section for sharing.
            sectionControls(*controls, "audio.mic"),
            make<MicrophoneInputSection>(),
            Divider(),
            driverSection(),
            Divider(),
            checkboxToggle("Process my mic and send it to Norvane Mic", processOn).disabled(!model.micLoaded()),
            features->isEnabled(quendalkit::Feature::microphone)
                ? engineStatus()
                : AudioPanel::featureOffNote(*features, quendalkit::Feature::microphone),
            If(model.settings().mic.enabled, [this] { return processing(); }),
        });
}

} // namespace audioapp
