#include "QuendalKit/SaveBarSurfaces.h"

#include "QuendalKit/AudioSlices.h"
#include "QuendalKit/DisplaySurface.h"

#include <algorithm>

namespace quendalkit {

namespace {

using audiocore::AudioSettings;

// The equalizer section: its slice is the equalizer record with dynamics and effects
// neutral, so it does not change when only the output effects change; the copy writes
// the equalizer members only.
SaveBarSection equalizerSection(const std::shared_ptr<SaveBarSurfaces::AudioPartCache>& cache) {
    auto fingerprint = [cache](const Data& part) -> std::optional<Data> {
        const auto& settings = cache->read(part);
        if (!settings) return std::nullopt;
        auto slice = audioslices::equalizer(*settings);
        if (!slice) return std::nullopt;
        return RecipeJSON::encode(*slice);
    };
    auto copy = [cache](const Data& source, const Data& target) -> std::optional<Data> {
        std::optional<AudioSettings> from = cache->read(source);
        std::optional<AudioSettings> into = cache->read(target);
        if (!from || !into || !audioslices::equalizer(*from)) return std::nullopt;
        audioslices::writeEqualizer(*into, *from);
        return RecipeJSON::encode(*into);
    };
    return SaveBarSection("audio.eq", "Equalizer", std::string("audio"), std::move(fingerprint), std::move(copy));
}

} // namespace

const std::optional<AudioSettings>& SaveBarSurfaces::AudioPartCache::read(const Data& part) {
    auto hit = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == part; });
    if (hit == entries_.end()) {
        if (entries_.size() == kEntries) entries_.pop_back();
        entries_.emplace(entries_.begin(), part, audioslices::read(part));
    } else if (hit != entries_.begin()) {
        std::rotate(entries_.begin(), hit, hit + 1);
    }
    return entries_.front().second;
}

std::vector<SaveBarSection> SaveBarSurfaces::sections() {
    using audiocore::InputPinPolicy;
    using audiocore::KeepAliveSettings;
    using audiocore::MixSettings;
    using KeepAlive = std::map<std::string, KeepAliveSettings>;

    auto cache = std::make_shared<AudioPartCache>();
    std::vector<SaveBarSection> list;
    list.push_back(equalizerSection(cache));
    list.push_back(audio<MixSettings>(
        "audio.mix", "Mixer", [](const AudioSettings& s) { return std::optional(s.mix); },
        [](AudioSettings& s, const MixSettings& mix) { s.mix = mix; }, cache));
    list.push_back(audio<OutputFXPayload>(
        "audio.outputfx", "System effects", [](const AudioSettings& s) { return audioslices::outputEffects(s); },
        [](AudioSettings& s, const OutputFXPayload& fx) { audioslices::writeOutputEffects(s, fx); }, cache));
    list.push_back(audio<audiocore::MicSettings>(
        "audio.mic", "Microphone", [](const AudioSettings& s) { return std::optional(s.mic); },
        [](AudioSettings& s, const audiocore::MicSettings& mic) { s.mic = mic; }, cache));
    list.push_back(audio<InputPinPolicy>(
        "audio.inputPin", "Microphone input", [](const AudioSettings& s) { return std::optional(s.inputPin); },
        [](AudioSettings& s, const InputPinPolicy& pin) { s.inputPin = pin; }, cache));
    list.push_back(audio<KeepAlive>(
        "audio.keepAlive", "Keep speakers awake", [](const AudioSettings& s) { return std::optional(s.keepAlive); },
        [](AudioSettings& s, const KeepAlive& keep) { s.keepAlive = keep; }, cache));
    list.emplace_back("input", "Keys and mouse");
    list.emplace_back("windows", "Windows");
    list.emplace_back("clipboard", "Clipboard");
    list.emplace_back("display", "Display", std::nullopt, SaveBarSection::Fingerprint{}, SaveBarSection::Copy{},
                      [](const Data& part) { return DisplaySurface::isRecipeValue(part); },
                      [](const Data& part) {
                          if (DisplaySurface::isRecipeValue(part)) return true;
                          auto checkpoint = RecipeJSON::decode<DisplayCheckpoint>(part);
                          return checkpoint && !checkpoint->values.empty();
                      });
    list.emplace_back("features", "Installed features");
    return list;
}

} // namespace quendalkit
