/*
 * Builds the save bar's section list and the small cache behind its audio sections. Each audio
 * section pairs a capture with a write on a settings record, and the audio template turns the two
 * into a fingerprint and a copy that work on blobs. The six share one cache per list, so asking
 * them in turn about the same blob decodes it once. The other parts are compared and copied whole,
 * and display alone adds tests of its own.
 */
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"

#include "QuendalKit/Recipes/DisplaySurface.h"
#include "QuendalKit/SaveBar/AudioSlices.h"

#include <algorithm>

namespace quendalkit {

using audiocore::AudioSettings;

const std::optional<AudioSettings>& SaveBarSurfaces::AudioPartCache::read(const Data& part) {
    auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == part; });
    if (hit == entries_.end()) {
        // With four blobs held, a fifth pushes out the last entry, the one unused for longest.
        if (entries_.size() == kEntries) entries_.pop_back();
        // A blob that cannot be read is stored too, as an empty optional, so it is not decoded
        // again on each question.
        entries_.emplace(entries_.begin(), part, audioslices::read(part));
    } else if (hit != entries_.begin()) {
        std::rotate(entries_.begin(), hit, hit + 1);
    }
    // The reference holds only until the next read, which may shift or drop entries; a caller
    // needing two records must copy out of the first before reading the second.
    return entries_.front().second;
}

std::vector<SaveBarSection> SaveBarSurfaces::sections() {
    using audiocore::InputPinPolicy;
    using audiocore::KeepAliveSettings;
    using audiocore::MicSettings;
    using audiocore::MixSettings;
    using audiocore::OutputEQSettings;
    using KeepAlive = std::map<std::string, KeepAliveSettings>;

    auto cache = std::make_shared<AudioPartCache>();
    std::vector<SaveBarSection> list;
    // The equalizer's slice has neutral dynamics and no effects, so it does not change when
    // only the output effects change; the copy writes the equalizer members only.
    list.push_back(audio<OutputEQSettings>(
        "audio.eq", "Equalizer", [](const AudioSettings& s) { return std::optional(audioslices::equalizer(s)); },
        [](AudioSettings& s, const OutputEQSettings& eq) { audioslices::writeEqualizer(s, eq); }, cache));
    list.push_back(audio<MixSettings>(
        "audio.mix", "Mixer", [](const AudioSettings& s) { return std::optional(s.mix); },
        [](AudioSettings& s, const MixSettings& mix) { s.mix = mix; }, cache));
    list.push_back(audio<OutputFXPayload>(
        "audio.outputfx", "System effects",
        [](const AudioSettings& s) { return std::optional(audioslices::outputEffects(s)); },
        [](AudioSettings& s, const OutputFXPayload& fx) { audioslices::writeOutputEffects(s, fx); }, cache));
    list.push_back(audio<MicSettings>(
        "audio.mic", "Microphone", [](const AudioSettings& s) { return std::optional(s.mic); },
        [](AudioSettings& s, const MicSettings& mic) { s.mic = mic; }, cache));
    list.push_back(audio<InputPinPolicy>(
        "audio.inputPin", "Microphone input", [](const AudioSettings& s) { return std::optional(s.inputPin); },
        [](AudioSettings& s, const InputPinPolicy& pin) { s.inputPin = pin; }, cache));
    list.push_back(audio<KeepAlive>(
        "audio.keepAlive", "Keep speakers awake", [](const AudioSettings& s) { return std::optional(s.keepAlive); },
        [](AudioSettings& s, const KeepAlive& keep) { s.keepAlive = keep; }, cache));
    list.emplace_back("input", "Keys and mouse");
    list.emplace_back("windows", "Windows");
    list.emplace_back("clipboard", "Clipboard");
    list.emplace_back(
        "display", "Display", std::nullopt, SaveBarSection::Fingerprint{}, SaveBarSection::Copy{},
        [](const Data& part) { return DisplaySurface::isRecipeValue(part); },
        [](const Data& part) {
            // A recipe value serves as a checkpoint too; otherwise the blob must decode as a
            // DisplayCheckpoint with at least one value, so an empty checkpoint counts as none.
            if (DisplaySurface::isRecipeValue(part)) return true;
            auto checkpoint = RecipeJSON::decode<DisplayCheckpoint>(part);
            return checkpoint && !checkpoint->values.empty();
        });
    list.emplace_back("features", "Installed features");
    return list;
}

} // namespace quendalkit
