#pragma once
// The one ordered list of the sections the save bar tracks: six slices of the "audio"
// part (equalizer, mixer, output effects, microphone, preferred microphone, keep-awake),
// then the input, windows, clipboard, display and features parts whole.

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/AudioSlices.h"
#include "QuendalKit/RecipeSurface.h"
#include "QuendalKit/SaveBarSection.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {

namespace SaveBarSurfaces {

// Built afresh on every call; eleven entries with unique ids.
std::vector<SaveBarSection> sections();

// A section of the "audio" part: `capture` reads the slice from a settings record,
// `write` stores a slice into one. The fingerprint is the slice encoded (sorted keys);
// the copy decodes both blobs, writes the source's slice into the target and encodes the
// target whole. A blob that is no readable audio record gives no value.
template <class Slice>
SaveBarSection audio(std::string id, std::string title,
                     std::function<std::optional<Slice>(const audiocore::AudioSettings&)> capture,
                     std::function<void(audiocore::AudioSettings&, const Slice&)> write) {
    using audiocore::AudioSettings;
    auto fingerprint = [capture](const Data& part) -> std::optional<Data> {
        auto settings = audioslices::read(part);
        if (!settings) return std::nullopt;
        auto slice = capture(*settings);
        if (!slice) return std::nullopt;
        return RecipeJSON::encode(*slice);
    };
    auto copy = [capture, write](const Data& source, const Data& target) -> std::optional<Data> {
        auto from = audioslices::read(source);
        auto into = audioslices::read(target);
        if (!from || !into) return std::nullopt;
        auto slice = capture(*from);
        if (!slice) return std::nullopt;
        write(*into, *slice);
        return RecipeJSON::encode(*into);
    };
    return SaveBarSection(std::move(id), std::move(title), std::string("audio"), std::move(fingerprint),
                          std::move(copy));
}

} // namespace SaveBarSurfaces

} // namespace quendalkit
