/*
 * Implements small stereo effects that work in place on two channel buffers, and the component
 * list that a demo registry is filled from. Parameters are read through param() once at the start
 * of a render call, so a change is heard from the next block on. Band and Delay prepare their
 * state in allocateRenderResources(), and Delay refuses to render without it. The failing units
 * share a base that passes audio through, and each overrides one step of the host's setup.
 * components() pairs the classes with closures that make a new instance per call.
 */
#include "Platform/AudioUnits/DemoEffects.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::audiounits::demo {

namespace {

// Recursive states that decay towards zero are flushed before they turn subnormal, which
// would slow the IO thread down by orders of magnitude.
inline double flush(double x) { return std::fabs(x) < 1e-30 ? 0.0 : x; }
// The limit lies well above the smallest normal float, about 1.2e-38, so a decaying value becomes
// zero before it can turn subnormal. At 1e-30, or −600 dB, the step is inaudible.
inline float flush(float x) { return std::fabs(x) < 1e-30f ? 0.0f : x; }

ComponentDescription codes(std::uint32_t subtype, std::uint32_t maker, std::uint32_t type = effectType) {
    return ComponentDescription{type, subtype, maker, 0, 0};
}

class Gain final : public AudioUnit {
  public:
    // The arguments let the same class stand behind other components: Legacy Tape and Sandbox Gain
    // are this unit with their own codes and names.
    Gain(ComponentDescription d = codes(gain, tallow), std::string name = "Gain")
        : AudioUnit(d, std::move(name), {{0, "gainDB", "Gain", "dB", -40, 24, 0}}) {}
    bool render(float* l, float* r, std::uint32_t n) noexcept override {
        // Decibels to an amplitude factor: 0 dB gives 1, 20 dB gives 10 and −40 dB gives 0.01. The
        // power is taken once per block, not per sample.
        const float g = static_cast<float>(std::pow(10.0, double(param(0)) / 20.0));
        for (std::uint32_t i = 0; i < n; ++i) {
            l[i] *= g;
            r[i] *= g;
        }
        return true;
    }
};

// A peaking biquad (the common cookbook form), coefficients remade when a parameter moves.
class Band final : public AudioUnit {
  public:
    Band()
        : AudioUnit(codes(band, tallow), "Parametric Band",
                    {{0, "frequency", "Frequency", "Hz", 20, 20000, 1000},
                     {0, "gainDB", "Gain", "dB", -24, 24, 0},
                     {0, "q", "Q", "", 0.1f, 10, 0.707f}}) {}
    std::optional<PlatformError> allocateRenderResources(std::uint32_t maxFrames) override {
        auto e = AudioUnit::allocateRenderResources(maxFrames);
        zL_ = {};
        zR_ = {};
        // A frequency of −1 is below the declared minimum of 20, so the next render() sees a
        // change and remakes the coefficients. They depend on the sample rate, which may differ
        // after a new allocation.
        last_ = {-1, -1, -1};
        return e;
    }
    bool render(float* l, float* r, std::uint32_t n) noexcept override {
        const std::array<float, 3> now{param(0), param(1), param(2)};
        if (now != last_) {
            last_ = now;
            // Keeps the centre just under half the sample rate, where the filter would break down.
            // At 32000 Hz a setting of 20000 becomes 15680; at 44100 Hz the cap is 21609 and
            // nothing changes.
            const double f = std::min(double(now[0]), renderRate() * 0.49);
            // Divided by 40, not 20, because the gain at the centre is a squared. For 12 dB, a is
            // about 1.995 and the peak about 3.98.
            const double a = std::pow(10.0, double(now[1]) / 40.0);
            const double w = 2 * std::numbers::pi * f / renderRate();
            const double alpha = std::sin(w) / (2 * std::max(double(now[2]), 0.1));
            const double a0 = 1 + alpha / a;
            b0_ = (1 + alpha * a) / a0;
            b1_ = -2 * std::cos(w) / a0;
            b2_ = (1 - alpha * a) / a0;
            // Both are −2cos(w)/a0 in this filter. At 0 dB a is 1, so the other pair of
            // coefficients matches as well and the signal passes unchanged.
            a1_ = b1_;
            a2_ = (1 - alpha / a) / a0;
        }
        run(l, n, zL_);
        run(r, n, zR_);
        return true;
    }
    void reset() noexcept override {
        zL_ = {};
        zR_ = {};
    }

  private:
    // Both channels use the same coefficients but bring their own z, so neither leaks into the
    // other. z[0] must be updated first, since it needs the previous sample's z[1].
    void run(float* x, std::uint32_t n, std::array<double, 2>& z) const {
        for (std::uint32_t i = 0; i < n; ++i) {
            const double in = x[i];
            const double out = b0_ * in + z[0];
            z[0] = flush(b1_ * in - a1_ * out + z[1]);
            z[1] = flush(b2_ * in - a2_ * out);
            x[i] = static_cast<float>(out);
        }
    }
    std::array<float, 3> last_{-1, -1, -1};
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::array<double, 2> zL_{}, zR_{};
};

class Delay final : public AudioUnit {
  public:
    Delay()
        : AudioUnit(codes(delay, tallow), "Delay",
                    {{0, "timeMs", "Time", "ms", 0, 1000, 250},
                     {0, "feedback", "Feedback", "", 0, 0.95f, 0.3f},
                     {0, "mix", "Mix", "", 0, 1, 0.5f}}) {}
    std::optional<PlatformError> allocateRenderResources(std::uint32_t maxFrames) override {
        auto e = AudioUnit::allocateRenderResources(maxFrames);
        // One second of samples, the longest time the parameter allows, plus one slot. At 44100 Hz
        // that is 44101 slots, so a delay of 44100 still reads a slot other than the one being
        // written.
        size_ = static_cast<std::size_t>(std::ceil(renderRate())) + 1;
        lineL_.assign(size_, 0.0f);
        lineR_.assign(size_, 0.0f);
        pos_ = 0;
        return e;
    }
    void deallocateRenderResources() override {
        AudioUnit::deallocateRenderResources();
        lineL_ = {};
        lineR_ = {};
        // Zero is the mark by which render() knows there is no line; it also keeps the modulo
        // there from dividing by zero.
        size_ = 0;
    }
    bool render(float* l, float* r, std::uint32_t n) noexcept override {
        if (size_ == 0) return false;
        // Milliseconds to whole samples, rounded down: 250 ms at 48000 Hz is 12000. The cap keeps
        // the read position within the line.
        const auto d =
            std::min<std::size_t>(static_cast<std::size_t>(double(param(0)) * 0.001 * renderRate()), size_ - 1);
        const float fb = param(1), mix = param(2);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Adding size_ first keeps the unsigned subtraction from wrapping below zero. With
            // pos_ 10, size_ 44101 and d 11025 the slot read is 33086.
            const std::size_t read = (pos_ + size_ - d) % size_;
            // At zero delay the slot at pos_ still holds the oldest sample, so the present input
            // is taken instead.
            const float dl = d ? lineL_[read] : l[i], dr = d ? lineR_[read] : r[i];
            // The line is written before l[i] and r[i] are overwritten with the mix, so it stores
            // the dry input plus feedback. Feedback tops out at 0.95, so echoes die away.
            lineL_[pos_] = flush(l[i] + dl * fb);
            lineR_[pos_] = flush(r[i] + dr * fb);
            l[i] = l[i] * (1 - mix) + dl * mix;
            r[i] = r[i] * (1 - mix) + dr * mix;
            pos_ = (pos_ + 1) % size_;
        }
        return true;
    }
    // Only the contents are cleared. pos_ can stay where it is, as every slot of a silent line is
    // alike.
    void reset() noexcept override {
        std::fill(lineL_.begin(), lineL_.end(), 0.0f);
        std::fill(lineR_.begin(), lineR_.end(), 0.0f);
    }

  private:
    std::vector<float> lineL_, lineR_;
    std::size_t size_ = 0, pos_ = 0;
};

// An amplitude wobble: a music effect, listed after the plain effects.
class Tremolo final : public AudioUnit {
  public:
    Tremolo()
        : AudioUnit(codes(tremolo, tallow, musicEffectType), "Tremolo",
                    {{0, "rateHz", "Rate", "Hz", 0.1f, 20, 5}, {0, "depth", "Depth", "", 0, 1, 0.5f}}) {}
    bool render(float* l, float* r, std::uint32_t n) noexcept override {
        const double step = 2 * std::numbers::pi * double(param(0)) / renderRate();
        const double depth = param(1);
        for (std::uint32_t i = 0; i < n; ++i) {
            // Swings between 1 and 1 − depth: with a depth of 0.5, phase 0 gives 1 and phase pi
            // gives 0.5, so the effect never boosts.
            const float g = static_cast<float>(1 - depth * 0.5 * (1 - std::cos(phase_)));
            l[i] *= g;
            r[i] *= g;
            // Wrapped each sample so that the phase stays small and precise over long runs. It
            // carries over to the next block, which avoids a jump in level at the boundary.
            phase_ = std::fmod(phase_ + step, 2 * std::numbers::pi);
        }
        return true;
    }

  private:
    double phase_ = 0;
};

// Leaves audio as it is; the shell of the failing components below. It has no editor.
class Plain : public AudioUnit {
  public:
    Plain(std::uint32_t subtype, std::string name) : AudioUnit(codes(subtype, brisk), std::move(name), {}) {}
    bool render(float*, float*, std::uint32_t) noexcept override { return true; }
    std::optional<PlistDictionary> fullState() const override { return std::nullopt; }
    std::optional<EditorDescription> editor() const override { return std::nullopt; }
};

class MonoOnly final : public Plain {
  public:
    MonoOnly() : Plain(monoOnly, "Mono Chorus") {}
    // A pair of input and output channel counts: one in, one out.
    std::vector<int> channelCapabilities() const override { return {1, 1}; }
};

class FixedRate final : public Plain {
  public:
    FixedRate() : Plain(fixedRate, "Vintage 44k") {}
    OSStatus setBusFormat(BusScope scope, std::uint32_t bus, const StreamFormat& f) override {
        // Turned away before the base class is asked, so a refused rate does not reach its format
        // handling.
        if (f.sampleRate != 44100) return errFormatNotSupported;
        return Plain::setBusFormat(scope, bus, f);
    }
};

class WontStart final : public Plain {
  public:
    WontStart() : Plain(wontStart, "Stubborn Limiter") {}
    // The unit can be made and given a format; the failure comes only here, and the base class's
    // allocation is not run.
    std::optional<PlatformError> allocateRenderResources(std::uint32_t) override {
        return PlatformError{"com.brisk.limiter", errFailedInitialization,
                             "its render resources could not be set up, error -10875"};
    }
};

template <class U> Component working(std::string name, ComponentDescription d) {
    return Component{std::move(name), "Tallow Audio", d, [](bool) {
                         return std::pair<std::shared_ptr<AudioUnit>, std::optional<PlatformError>>(
                             std::make_shared<U>(), std::nullopt);
                     }};
}

// Making the unit succeeds in either loading mode. The fault shows later, when the host negotiates
// channels or format or allocates resources.
template <class U> Component failing(std::string name, std::uint32_t subtype) {
    return Component{std::move(name), "Brisk Sound", codes(subtype, brisk), [](bool) {
                         return std::pair<std::shared_ptr<AudioUnit>, std::optional<PlatformError>>(
                             std::make_shared<U>(), std::nullopt);
                     }};
}

} // namespace

std::shared_ptr<AudioUnit> makeGain() { return std::make_shared<Gain>(); }
std::shared_ptr<AudioUnit> makeBand() { return std::make_shared<Band>(); }
std::shared_ptr<AudioUnit> makeDelay() { return std::make_shared<Delay>(); }

std::vector<Component> components() {
    using Made = std::pair<std::shared_ptr<AudioUnit>, std::optional<PlatformError>>;
    std::vector<Component> list{
        working<Gain>("Gain", codes(gain, tallow)),
        working<Band>("Parametric Band", codes(band, tallow)),
        working<Delay>("Delay", codes(delay, tallow)),
        working<Tremolo>("Tremolo", codes(tremolo, tallow, musicEffectType)),
        failing<MonoOnly>("Mono Chorus", monoOnly),
        failing<FixedRate>("Vintage 44k", fixedRate),
        failing<WontStart>("Stubborn Limiter", wontStart),
    };
    // An old effect that only loads inside the host's process.
    list.push_back(Component{
        "Legacy Tape", "Brisk Sound", codes(inProcessOnly, brisk), [](bool inProcess) {
            // Here the making itself fails: the caller gets a null unit with an error, and asking
            // again in process succeeds.
            if (!inProcess)
                return Made(nullptr, PlatformError{"NSOSStatusErrorDomain", -10863, "cannot load out of process"});
            return Made(std::make_shared<Gain>(codes(inProcessOnly, brisk), "Legacy Tape"), std::nullopt);
        }});
    // A sandboxed effect that only loads out of process.
    list.push_back(
        Component{"Sandbox Gain", "Brisk Sound", codes(outOfProcessOnly, brisk), [](bool inProcess) {
                      if (inProcess)
                          return Made(nullptr, PlatformError{"NSOSStatusErrorDomain", -3000, "cannot load in process"});
                      return Made(std::make_shared<Gain>(codes(outOfProcessOnly, brisk), "Sandbox Gain"), std::nullopt);
                  }});
    return list;
}

} // namespace platform::audiounits::demo
