/*
 * Builds the save bar's section list without a cache: each audio fingerprint decodes its blob
 * afresh, and each audio copy decodes both source and target. The sections of the audio part
 * differ in the slice they capture and write, so copies of several sections can be chained, each
 * into the blob the last one gave. The equalizer is assembled by hand and the other audio sections
 * come from the audio template. The remaining parts are compared and copied whole, with display
 * adding its own tests.
 */
#include "QuendalKit/SaveBarSurfaces.h"

#include "QuendalKit/AudioSlices.h"
#include "QuendalKit/DisplaySurface.h"

namespace quendalkit {

namespace {

using audiocore::AudioSettings;

// The equalizer section: its slice is the equalizer record with dynamics and effects
// neutral, so it does not change when only the output effects change; the copy writes
// the equalizer members only.
SaveBarSection equalizerSection() {
    auto fingerprint = [](const Data& part) -> std::optional<Data> {
        auto settings = audioslices::read(part);
        if (!settings) return std::nullopt;
        auto slice = audioslices::equalizer(*settings);
        if (!slice) return std::nullopt;
        return RecipeJSON::encode(*slice);
    };
    auto copy = [](const Data& source, const Data& target) -> std::optional<Data> {
        auto from = audioslices::read(source);
        auto into = audioslices::read(target);
        // The slice is only tested here, so that a source without one is refused before the target
        // is touched.
        if (!from || !into || !audioslices::equalizer(*from)) return std::nullopt;
        // Takes the source's whole record, where the template's write gets the slice alone; the
        // target's other settings stay and are encoded again with it.
        audioslices::writeEqualizer(*into, *from);
        return RecipeJSON::encode(*into);
    };
    return SaveBarSection("audio.eq", "Equalizer", std::string("audio"), std::move(fingerprint), std::move(copy));
}

} // namespace

std::vector<SaveBarSection> SaveBarSurfaces::sections() {
    using audiocore::InputPinPolicy;
    using audiocore::KeepAliveSettings;
    using audiocore::MixSettings;
    using KeepAlive = std::map<std::string, KeepAliveSettings>;

    std::vector<SaveBarSection> list;
    list.push_back(equalizerSection());
    list.push_back(audio<MixSettings>(
        "audio.mix", "Mixer", [](const AudioSettings& s) { return std::optional(s.mix); },
        [](AudioSettings& s, const MixSettings& mix) { s.mix = mix; }));
    list.push_back(audio<OutputFXPayload>(
        "audio.outputfx", "System effects", [](const AudioSettings& s) { return audioslices::outputEffects(s); },
        [](AudioSettings& s, const OutputFXPayload& fx) { audioslices::writeOutputEffects(s, fx); }));
    list.push_back(audio<audiocore::SettingsObject>(
        "audio.mic", "Microphone", [](const AudioSettings& s) { return std::optional(s.mic); },
        [](AudioSettings& s, const audiocore::SettingsObject& mic) { s.mic = mic; }));
    list.push_back(audio<InputPinPolicy>(
        "audio.inputPin", "Microphone input", [](const AudioSettings& s) { return std::optional(s.inputPin); },
        [](AudioSettings& s, const InputPinPolicy& pin) { s.inputPin = pin; }));
    list.push_back(audio<KeepAlive>(
        "audio.keepAlive", "Keep speakers awake", [](const AudioSettings& s) { return std::optional(s.keepAlive); },
        [](AudioSettings& s, const KeepAlive& keep) { s.keepAlive = keep; }));
    list.emplace_back("input", "Keys and mouse");
    list.emplace_back("windows", "Windows");
    list.emplace_back("clipboard", "Clipboard");
    // Display has no slices: the two empty functions take the whole-blob defaults, and only the
    // tests are its own.
    list.emplace_back("display", "Display", std::nullopt, SaveBarSection::Fingerprint{}, SaveBarSection::Copy{},
                      [](const Data& part) { return DisplaySurface::isRecipeValue(part); },
                      [](const Data& part) {
                          if (DisplaySurface::isRecipeValue(part)) return true;
                          auto checkpoint = RecipeJSON::decode<DisplayCheckpoint>(part);
                          // Reached only for blobs that are no recipe value: an undecodable
                          // checkpoint, or one without values, answers no.
                          return checkpoint && !checkpoint->values.empty();
                      });
    list.emplace_back("features", "Installed features");
    return list;
}

} // namespace quendalkit
