/*
 * Builds a manual rendering engine around a chain of effects and pushes stereo blocks through it.
 * Each chunk is copied into the input buffers, which the engine pulls through a callback, and
 * comes back by way of separate output buffers. All four buffers get their full size while the
 * session is made, so processing only copies and renders.
 */
#include "AudioCore/RackSession.h"

#include <algorithm>
#include <cstring>

namespace audiocore {

namespace pau = platform::audiounits;

std::expected<std::unique_ptr<RackSession>, pau::PlatformError> RackSession::make(const std::vector<Unit>& units,
                                                                                  double rate) {
    std::unique_ptr<RackSession> s(new RackSession());
    s->engine_ = std::make_unique<pau::RenderEngine>();
    s->inL_.assign(maxFrames, 0.0f);
    s->inR_.assign(maxFrames, 0.0f);
    s->rate_ = rate;
    for (const auto& u : units) s->order_.push_back(u.slot);
    auto format = pau::RenderEngine::stereoFormat(rate);
    if (!format) return std::unexpected(pau::PlatformError{"com.tallow.audioengine", -10868, "no stereo format"});
    if (auto e = s->engine_->enableManualRendering(*format, maxFrames)) return std::unexpected(*e);
    s->outL_.assign(maxFrames, 0.0f);
    s->outR_.assign(maxFrames, 0.0f);
    // The engine keeps a raw pointer to the session; returning the unique_ptr moves ownership, not
    // the object, so the pointer stays valid.
    s->engine_->setInputProvider(&RackSession::provide, s.get());
    std::vector<std::shared_ptr<pau::AudioUnit>> chain;
    for (const auto& u : units) {
        if (auto e = s->engine_->attach(u.unit)) return std::unexpected(*e);
        chain.push_back(u.unit);
    }
    if (auto e = s->engine_->connectChain(chain)) return std::unexpected(*e);
    if (auto e = s->engine_->start()) return std::unexpected(*e);
    return s;
}

RackSession::~RackSession() = default;

// The frame count can be ignored because a render asks for at most maxFrames, the size of both
// buffers.
bool RackSession::provide(void* self, std::uint32_t, const float** left, const float** right) {
    auto* s = static_cast<RackSession*>(self);
    *left = s->inL_.data();
    *right = s->inR_.data();
    return true;
}

void RackSession::process(float* left, float* right, std::size_t frames) noexcept {
    for (std::size_t at = 0; at < frames; at += maxFrames) {
        // A block of 10000 frames runs as chunks of 4096, 4096 and 1808.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(maxFrames, frames - at));
        std::memcpy(inL_.data(), left + at, n * sizeof(float));
        std::memcpy(inR_.data(), right + at, n * sizeof(float));
        // Output reaches the caller's block only on success, so a failed render cannot leave it
        // half written.
        if (engine_->render(n, outL_.data(), outR_.data()) == pau::RenderStatus::success) {
            std::memcpy(left + at, outL_.data(), n * sizeof(float));
            std::memcpy(right + at, outR_.data(), n * sizeof(float));
        }
    }
}

void RackSession::stop(const std::vector<std::shared_ptr<pau::AudioUnit>>& detaching) {
    // The engine stops first, so no unit is detached while it runs.
    engine_->stop();
    for (const auto& u : detaching)
        if (engine_->isAttached(*u)) engine_->detach(u);
}

} // namespace audiocore
