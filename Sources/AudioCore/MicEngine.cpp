/*
 * Turns the stored settings and the current device list into a running chain, or into a reported
 * reason for having none. apply() and device changes queue reconcile(), which reads the settings
 * afresh, so requests in quick succession settle on the latest. It updates the chain in place
 * while the source stays the same and otherwise tears down and rebuilds. lock_ is held briefly for
 * settings and handlers, section_ across all chain work.
 */
#include "AudioCore/MicEngine.h"

#include "AudioCore/HAL.h"
#include "AudioCore/PluginRack.h"
#include "Runtime/Runtime.h"
#include "Support/Required.h"

namespace audiocore {

namespace pa = platform::audio;

std::shared_ptr<MicEngine> MicEngine::make(std::shared_ptr<AudioSystem> system, std::shared_ptr<pa::AudioHardware> hw,
                                           std::shared_ptr<AggregateDevices> aggregates,
                                           std::shared_ptr<platform::audiounits::ComponentRegistry> registry) {
    support::requireService(hw, "MicEngine", "audio hardware");
    if (!aggregates) aggregates = std::make_shared<BridgedAggregates>(hw);
    return std::make_shared<MicEngine>(Tag{}, std::move(system), std::move(hw), std::move(aggregates),
                                       PluginRack::make(std::move(registry)));
}

MicEngine::MicEngine(Tag, std::shared_ptr<AudioSystem> system, std::shared_ptr<pa::AudioHardware> hw,
                     std::shared_ptr<AggregateDevices> aggregates, std::shared_ptr<PluginRack> rack)
    : system_(std::move(system)), hardware_(std::move(hw)), aggregates_(std::move(aggregates)), rack_(std::move(rack)),
      work_(runtime::makeSerialQueue(std::string(queueLabel))) {}

MicEngine::~MicEngine() {
    CancelAction cancel;
    {
        std::lock_guard g(lock_);
        cancel = std::move(cancel_);
    }
    // Called after lock_ is released, so the cancel action never runs under it.
    if (cancel) cancel();
    std::lock_guard g(section_);
    meter_.cancel();
    chain_.reset(); // stops its IO and destroys its aggregate
}

void MicEngine::setOnState(StateHandler handler) {
    std::lock_guard g(lock_);
    onState_ = std::move(handler);
}

void MicEngine::setOnLevels(LevelsHandler handler) {
    std::lock_guard g(lock_);
    onLevels_ = std::move(handler);
}

void MicEngine::apply(const MicSettings& settings) {
    bool observe = false;
    {
        std::lock_guard g(lock_);
        settings_ = settings;
        // A subscription is made once and kept when later settings are disabled; stop() ends it.
        observe = !cancel_ && settings.enabled;
    }
    if (observe) {
        auto cancel = system_->observe([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->queueReconcile();
        });
        // lock_ was free while subscribing, so two apply() calls may both have subscribed. The
        // first to store its cancel action wins, and the other ends its own subscription here.
        CancelAction extra;
        {
            std::lock_guard g(lock_);
            if (cancel_) extra = std::move(cancel);
            else cancel_ = std::move(cancel);
        }
        if (extra) extra();
    }
    queueReconcile();
}

void MicEngine::stop() {
    CancelAction cancel;
    {
        std::lock_guard g(lock_);
        cancel = std::move(cancel_);
        // Left explicitly empty, because apply() takes an empty cancel_ to mean that it must
        // subscribe again.
        cancel_ = nullptr;
        // A reconcile queued earlier then finds the settings off and cannot bring the chain back.
        settings_.enabled = false;
    }
    if (cancel) cancel();
    // The section is recursive: from the engine's own queue this runs at once.
    std::lock_guard g(section_);
    teardown();
    report(State::off());
}

bool MicEngine::hasChain() {
    std::lock_guard g(section_);
    return static_cast<bool>(chain_);
}

std::optional<pa::ObjectID> MicEngine::chainAggregate() {
    std::lock_guard g(section_);
    if (!chain_) return std::nullopt;
    return chain_->aggregateID();
}

void MicEngine::queueReconcile() {
    work_->post([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            // Being on the serial queue is not enough, since stop() and hasChain() may touch the
            // chain from other threads.
            std::lock_guard g(self->section_);
            self->reconcile();
        }
    });
}

void MicEngine::report(const State& state) {
    StateHandler handler;
    {
        std::lock_guard g(lock_);
        // The handler is copied and called without lock_, so it may itself call apply() or replace
        // the handler without deadlocking.
        handler = onState_;
    }
    if (handler) handler(state);
}

// The rack is cleared last, once the IO procedure that processes through it is gone. With no chain
// this still cancels the meter and clears the rack, so it can be repeated.
void MicEngine::teardown() {
    meter_.cancel();
    meter_ = {};
    if (chain_) chain_->stop();
    chain_.reset();
    chainSource_.reset();
    rack_->clear();
}

void MicEngine::reconcile() {
    MicSettings s;
    {
        std::lock_guard g(lock_);
        s = settings_;
    }
    if (!s.enabled) {
        teardown();
        report(State::off());
        return;
    }
    const auto devices = system_->devices();
    bool driver = false;
    for (const auto& d : devices) driver = driver || d.uid == QuendalMic::uid;
    if (!driver) {
        teardown();
        report(State::driverMissing());
        return;
    }
    // Points into devices, which must therefore outlive every use of source below.
    const AudioDeviceInfo* source = nullptr;
    if (s.sourceUID)
        for (const auto& d : devices)
            if (d.uid == *s.sourceUID && d.inputChannels > 0) {
                source = &d;
                break;
            }
    if (!source) {
        teardown();
        report(State::sourceMissing());
        return;
    }
    // Same microphone: the new settings go to the running chain, so its IO is not interrupted and
    // no state is reported again.
    if (chain_ && chainSource_ == source->uid) {
        chain_->update(s);
        rack_->apply(s.plugins, chain_->sampleRate());
        return;
    }
    teardown();
    // Falls back to 48000 when unreadable or not a positive finite number.
    const double rate = HAL::nominalSampleRate(source->objectID, *hardware_);
    // Must follow teardown(), which clears the rack, and precede the chain's start, so its first
    // cycle already has the effects.
    rack_->apply(s.plugins, rate);
    auto chain = MicChain::make(*source, rate, s, rack_, aggregates_);
    if (!chain) {
        report(State::failed(chain.error().description()));
        return;
    }
    chain_ = std::move(*chain);
    chainSource_ = source->uid;
    report(State::running(source->name));
    // Ten times a second the peaks are taken and passed on; the timer holds the engine weakly and
    // teardown() cancels it.
    meter_ = runtime::repeatEvery(*work_, runtime::seconds(0.1), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->meterTick();
    });
}

void MicEngine::meterTick() {
    std::lock_guard g(section_);
    // A tick may have been waiting for the section while stop() took the chain down.
    if (!chain_) return;
    auto [in, out] = chain_->takePeaks();
    LevelsHandler handler;
    {
        std::lock_guard lk(lock_);
        handler = onLevels_;
    }
    if (handler) handler(in, out);
}

} // namespace audiocore
