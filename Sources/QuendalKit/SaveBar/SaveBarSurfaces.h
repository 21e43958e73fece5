#pragma once
// The one ordered list of the sections the save bar tracks: six slices of the "audio"
// part (equalizer, mixer, output effects, microphone, preferred microphone, keep-awake),
// then the input, windows, clipboard, display and features parts whole.

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SaveBar/AudioSlices.h"
#include "QuendalKit/SaveBar/SaveBarSection.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quendalkit {

namespace SaveBarSurfaces {

// Built afresh on every call; eleven entries with unique ids.
std::vector<SaveBarSection> sections();

// The audio records most recently read from part blobs, shared by the audio sections of
// one list: the save bar asks every section about the same few blobs, and reading an
// audio part is the costly step. Main queue only, like the sections.
class AudioPartCache {
  public:
    // The blob read as an audio settings record (see audioslices::read).
    const std::optional<audiocore::AudioSettings>& read(const Data& part);

  private:
    static constexpr std::size_t kEntries = 4;
    std::vector<std::pair<Data, std::optional<audiocore::AudioSettings>>> entries_; // most recent first
};

// A section of the "audio" part: `capture` reads the slice from a settings record,
// `write` stores a slice into one. The fingerprint is the slice encoded (sorted keys);
// the copy decodes both blobs, writes the source's slice into the target and encodes the
// target whole. A blob that is no readable audio record gives no value.
template <class Slice>
SaveBarSection audio(std::string id, std::string title,
                     std::function<std::optional<Slice>(const audiocore::AudioSettings&)> capture,
                     std::function<void(audiocore::AudioSettings&, const Slice&)> write,
                     std::shared_ptr<AudioPartCache> cache = std::make_shared<AudioPartCache>()) {
    using audiocore::AudioSettings;
    auto fingerprint = [capture, cache](const Data& part) -> std::optional<Data> {
        const auto& settings = cache->read(part);
        if (!settings) return std::nullopt;
        auto slice = capture(*settings);
        if (!slice) return std::nullopt;
        return RecipeJSON::encode(*slice);
    };
    auto copy = [capture, write, cache](const Data& source, const Data& target) -> std::optional<Data> {
        std::optional<Slice> slice;
        if (const auto& from = cache->read(source)) slice = capture(*from);
        if (!slice) return std::nullopt;
        std::optional<AudioSettings> into = cache->read(target);
        if (!into) return std::nullopt;
        write(*into, *slice);
        return RecipeJSON::encode(*into);
    };
    return SaveBarSection(std::move(id), std::move(title), std::string("audio"), std::move(fingerprint),
                          std::move(copy));
}

} // namespace SaveBarSurfaces

} // namespace quendalkit
