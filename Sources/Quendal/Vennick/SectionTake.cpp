#include "Quendal/Vennick/SectionTake.h"

#include <algorithm>

#include "AudioCore/AudioSettings.h"
#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/SaveBar/SaveBarSurfaces.h"

namespace vennickapp {

std::string SectionTake::recipeKey() const { return std::string(quendalkit::sharedsection::recipePart(part)); }

quendalkit::SharedSetupFitResult SectionTake::fit(const std::optional<support::Data>& data,
                                                  quendalkit::Date now) const {
    quendalkit::ReceiverEnvironment over = environment;
    over.sections.clear();
    if (data) over.sections[recipeKey()] = *data;
    quendalkit::FitPlan narrowed;
    narrowed.matches = plan.matches;
    const std::string raw(quendalkit::sharedsection::rawValue(part));
    for (const auto& line : plan.lines)
        if (line.part == raw) narrowed.lines.push_back(line);
    return quendalkit::SharedSetupFit::fit(setup, narrowed, over, std::nullopt, now);
}

bool SectionTake::usable() const {
    const std::string raw(quendalkit::sharedsection::rawValue(part));
    return std::any_of(plan.lines.begin(), plan.lines.end(),
                       [&](const quendalkit::SetupLine& l) { return l.part == raw && !l.state.isOff(); });
}

namespace {

// The recipe's audio part, once the section's own fields are set aside: input pin, keep-awake
// and the equalizer, with the permission flag at its default.
std::optional<support::Data> audioSectionFingerprint(const support::Data& data) {
    auto decoded = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(data);
    if (!decoded) return std::nullopt;
    audiocore::AudioSettings kept;
    const bool verified = kept.eq.permissionVerified;
    kept.inputPin = decoded->inputPin;
    kept.keepAlive = decoded->keepAlive;
    kept.eq = decoded->eq;
    kept.eq.permissionVerified = verified;
    return quendalkit::RecipeJSON::encode(kept);
}

// The stored part with the live input pin, keep-awake and equalizer; microphone, mix, device
// names and the permission flag stay as stored.
std::optional<support::Data> audioSectionCopy(const support::Data& live, const support::Data& stored) {
    auto from = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(live);
    auto into = quendalkit::RecipeJSON::decode<audiocore::AudioSettings>(stored);
    if (!from || !into) return std::nullopt;
    const bool verified = into->eq.permissionVerified;
    into->inputPin = from->inputPin;
    into->keepAlive = from->keepAlive;
    into->eq = from->eq;
    into->eq.permissionVerified = verified;
    return quendalkit::RecipeJSON::encode(*into);
}

std::string saveBarID(quendalkit::SharedSection part) {
    using quendalkit::SharedSection;
    switch (part) {
    case SharedSection::audio: return "audio";
    case SharedSection::microphone: return "audio.mic";
    case SharedSection::keys: return "input";
    case SharedSection::windows: return "windows";
    case SharedSection::clipboard: return "clipboard";
    case SharedSection::display: return "display";
    }
    return "display";
}

} // namespace

quendalkit::SaveBarSection SectionTake::saveBarSection() const {
    if (part == quendalkit::SharedSection::audio)
        return quendalkit::SaveBarSection("audio", "Audio", std::nullopt, audioSectionFingerprint, audioSectionCopy);
    const std::string id = saveBarID(part);
    for (auto& section : quendalkit::SaveBarSurfaces::sections())
        if (section.id == id) return section;
    // Every id above is one of the save bar's; a whole-part section is the safe fallback.
    return quendalkit::SaveBarSection(id, quendalkit::sharedsection::title(part), recipeKey());
}

} // namespace vennickapp
