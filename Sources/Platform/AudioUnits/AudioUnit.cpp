/*
 * Keeps an effect's parameter values in atomics that editors, saved states and the render code
 * share. After construction, new values, those from setFullState included, pass through
 * setParameter, which limits them to their range. allocateRenderResources takes the render rate
 * from the formats setBusFormat has stored, so a format set later has no effect on the rate until
 * the next allocation. attach and detach claim and release the unit for one engine.
 */
#include "Platform/AudioUnits/AudioUnit.h"

#include <algorithm>
#include <cmath>

namespace platform::audiounits {

AudioUnit::AudioUnit(ComponentDescription description, std::string name, std::vector<ParameterInfo> parameters)
    : description_(description), name_(std::move(name)), parameters_(std::move(parameters)) {
    // values_ has a fixed number of slots, so parameters past the limit are dropped: of ten, the
    // first eight stay.
    if (parameters_.size() > maxParameters) parameters_.resize(maxParameters);
    for (std::size_t i = 0; i < parameters_.size(); ++i) {
        // The address becomes the index, replacing what the caller passed, because parameter() and
        // setParameter() use it to index both arrays.
        parameters_[i].address = static_cast<std::uint32_t>(i);
        values_[i].store(parameters_[i].defaultValue);
    }
}

float AudioUnit::parameter(std::uint32_t address) const {
    return address < parameters_.size() ? values_[address].load() : 0.0f;
}

void AudioUnit::setParameter(std::uint32_t address, float value) {
    if (address >= parameters_.size() || std::isnan(value)) return;
    const auto& p = parameters_[address];
    values_[address].store(std::clamp(value, p.minValue, p.maxValue));
}

std::optional<PlistDictionary> AudioUnit::fullState() const {
    PlistDictionary params;
    for (const auto& p : parameters_) params.emplace(p.identifier, PlistValue(double(parameter(p.address))));
    return PlistDictionary{
        {"type", PlistValue(std::int64_t{description_.type})},
        {"subtype", PlistValue(std::int64_t{description_.subtype})},
        {"manufacturer", PlistValue(std::int64_t{description_.manufacturer})},
        {"version", PlistValue(1)},
        {"name", PlistValue(name_)},
        {"parameters", PlistValue(std::move(params))},
    };
}

bool AudioUnit::setFullState(const PlistDictionary& state) {
    auto code = [&](const char* key, std::uint32_t expected) {
        auto it = state.find(key);
        // A missing code is accepted; only one that is present and differs, or is no integer,
        // refuses the state. This runs before any parameter is set, so a refused state changes
        // nothing.
        if (it == state.end()) return true;
        auto v = it->second.integer();
        return v && *v == std::int64_t{expected};
    };
    if (!code("type", description_.type) || !code("subtype", description_.subtype) ||
        !code("manufacturer", description_.manufacturer)) {
        return false;
    }
    auto it = state.find("parameters");
    if (it == state.end()) return true;
    const auto* params = it->second.dictionary();
    if (!params) return false;
    for (const auto& p : parameters_) {
        auto v = params->find(p.identifier);
        // A parameter the state doesn't mention keeps its current value, not its default.
        if (v == params->end()) continue;
        if (auto n = v->second.number()) setParameter(p.address, static_cast<float>(*n));
    }
    return true;
}

OSStatus AudioUnit::setBusFormat(BusScope scope, std::uint32_t bus, const StreamFormat& format) {
    if (bus >= busCount(scope)) return errInvalidProperty;
    // Written as !(rate > 0) so that NaN, which fails every comparison, is refused too.
    if (!format.float32 || !format.nonInterleaved || format.channels != 2 || !(format.sampleRate > 0) ||
        !std::isfinite(format.sampleRate)) {
        return errFormatNotSupported;
    }
    (scope == BusScope::input ? inputFormat_ : outputFormat_) = format;
    return noErr;
}

std::optional<PlatformError> AudioUnit::allocateRenderResources(std::uint32_t) {
    // The output format wins: input 44100 with output 96000 renders at 96000, input alone at
    // 44100.
    auto f = outputFormat_ ? outputFormat_ : inputFormat_;
    renderRate_ = f ? f->sampleRate : 48000;
    return std::nullopt;
}

std::optional<EditorDescription> AudioUnit::editor() const {
    return EditorDescription{name_, parameters_, EditorDescription::standardWidth,
                             EditorDescription::heightFor(parameters_.size())};
}

bool AudioUnit::attach(const void* engine) {
    const void* none = nullptr;
    // Succeeds again for the engine that already holds the unit; another engine gets false.
    return engine_.compare_exchange_strong(none, engine) || engine_.load() == engine;
}

void AudioUnit::detach(const void* engine) {
    const void* expected = engine;
    // Clears the pointer only if this engine holds it, so a late detach can't release another
    // engine's claim.
    engine_.compare_exchange_strong(expected, nullptr);
}

} // namespace platform::audiounits
