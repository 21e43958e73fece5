/*
 * Runs stereo audio through an ordered chain of effect units, one block at a time, taking its
 * input from a callback. Setup goes in order: enable a format, attach the units, connect them,
 * then start, which has each unit prepare for the largest block. The attached list shares
 * ownership of the units, while the chain holds plain pointers to them, so a unit has to be
 * attached before it can be connected.
 */
#include "Platform/AudioUnits/RenderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::audiounits {

namespace {
PlatformError engineError(std::int64_t code, std::string what) {
    return PlatformError{"com.tallow.audioengine", code, std::move(what)};
}
} // namespace

RenderEngine::~RenderEngine() {
    // Stopping comes first because it walks the chain's plain pointers, which rely on attached_
    // still holding the units.
    stop();
    for (auto& u : attached_) u->detach(this);
}

std::optional<StreamFormat> RenderEngine::stereoFormat(double rate) {
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with zero and negative rates.
    if (!(rate > 0) || !std::isfinite(rate)) return std::nullopt;
    return StreamFormat{rate, 2, true, true};
}

std::optional<PlatformError> RenderEngine::enableManualRendering(const StreamFormat& format, std::uint32_t maxFrames) {
    if (running_) return engineError(-80801, "the engine is running");
    // stereoFormat serves here only as the test of the rate; its result is dropped and the
    // caller's format is kept.
    if (!stereoFormat(format.sampleRate) || format.channels != 2 || maxFrames == 0)
        return engineError(errFormatNotSupported, "manual rendering format not supported");
    format_ = format;
    maxFrames_ = maxFrames;
    return std::nullopt;
}

void RenderEngine::setInputProvider(InputProvider provider, void* context) {
    provider_ = provider;
    context_ = context;
}

std::optional<PlatformError> RenderEngine::attach(const std::shared_ptr<AudioUnit>& unit) {
    if (!unit->attach(this)) return engineError(-10867, "the node is attached to another engine");
    // A unit already in the list is not added again, so the destructor detaches it once.
    if (std::find(attached_.begin(), attached_.end(), unit) == attached_.end()) attached_.push_back(unit);
    return std::nullopt;
}

void RenderEngine::detach(const std::shared_ptr<AudioUnit>& unit) {
    chain_.erase(std::remove(chain_.begin(), chain_.end(), unit.get()), chain_.end());
    attached_.erase(std::remove(attached_.begin(), attached_.end(), unit), attached_.end());
    unit->detach(this);
}

std::optional<PlatformError> RenderEngine::connectChain(const std::vector<std::shared_ptr<AudioUnit>>& units) {
    if (!format_) return engineError(-80800, "manual rendering is not enabled");
    chain_.clear();
    for (const auto& u : units) {
        if (!isAttached(*u)) return engineError(-10867, "the node is not attached to this engine");
        // A unit with no bus in a scope skips that side; otherwise only bus 0 takes the engine's
        // format.
        if (u->busCount(BusScope::input) > 0 && u->setBusFormat(BusScope::input, 0, *format_) != noErr)
            return engineError(errFormatNotSupported, "the connection format is not supported");
        if (u->busCount(BusScope::output) > 0 && u->setBusFormat(BusScope::output, 0, *format_) != noErr)
            return engineError(errFormatNotSupported, "the connection format is not supported");
        chain_.push_back(u.get());
    }
    return std::nullopt;
}

std::optional<PlatformError> RenderEngine::start() {
    if (!format_) return engineError(-80800, "manual rendering is not enabled");
    if (running_) return std::nullopt;
    for (std::size_t i = 0; i < chain_.size(); ++i) {
        if (auto e = chain_[i]->allocateRenderResources(maxFrames_)) {
            // All or nothing: if the third unit fails, the first two give their resources back and
            // running_ stays false.
            for (std::size_t j = 0; j < i; ++j) chain_[j]->deallocateRenderResources();
            return e;
        }
    }
    running_ = true;
    return std::nullopt;
}

void RenderEngine::stop() {
    if (!running_) return;
    running_ = false;
    for (auto* u : chain_) u->deallocateRenderResources();
}

RenderStatus RenderEngine::render(std::uint32_t frames, float* outLeft, float* outRight) noexcept {
    // The units allocated for maxFrames_ at start, so a larger block is refused before it reaches
    // them.
    if (!running_ || frames > maxFrames_) return RenderStatus::cannotDoInCurrentContext;
    if (frames == 0) return RenderStatus::success;
    const float* inL = nullptr;
    const float* inR = nullptr;
    if (!provider_ || !provider_(context_, frames, &inL, &inR) || !inL || !inR)
        return RenderStatus::insufficientDataFromInputNode;
    // The input is copied to the output first because the units work in place there, each on the
    // result of the one before. With an empty chain the input passes through unchanged.
    std::memcpy(outLeft, inL, frames * sizeof(float));
    std::memcpy(outRight, inR, frames * sizeof(float));
    for (auto* u : chain_)
        if (!u->render(outLeft, outRight, frames)) return RenderStatus::error;
    return RenderStatus::success;
}

void RenderEngine::reset() noexcept {
    for (auto* u : chain_) u->reset();
}

} // namespace platform::audiounits
