#pragma once
// Animations: changes of view state made inside `withAnimation(...)` move a view's opacity,
// scale and offset from the value shown to the new one over time, on the runtime's clock (virtual time in
// tests), instead of at once.
//
//     withAnimation(Animation::easeInOut(0.6).repeatForever(), [this] { on.set(true); });
//     Circle().fill(Brand::violetBright).opacity(*on ? 1 : 0.4).scaleEffect(*on ? 1 : 0.75)
//
// The host keeps what is shown (Host::presentedValue); backends draw that and repaint on each
// animation frame. `env::reduceMotion` carries the system's reduce-motion setting: a view that
// reads it sets its state without an animation.

#include <functional>
#include <optional>

#include "ViewKit/Environment.h"

namespace viewkit {

class Animation {
  public:
    enum class Curve : std::uint8_t { linear, easeIn, easeOut, easeInOut, spring };

    static Animation linear(double duration = 0.35) { return Animation(Curve::linear, duration); }
    static Animation easeIn(double duration = 0.35) { return Animation(Curve::easeIn, duration); }
    static Animation easeInOut(double duration = 0.35) { return Animation(Curve::easeInOut, duration); }
    static Animation defaultAnimation() { return easeInOut(0.35); }
    // A damped spring: `response` is the period of the undamped spring in seconds, `dampingFraction`
    // 1 settles without passing the target, less overshoots and swings back. It runs until it
    // has settled to within a thousandth of the way; `blendDuration` is kept for callers that
    // name it (a new spring takes over from the value shown, whatever it is).
    static Animation spring(double response = 0.5, double dampingFraction = 0.825, double blendDuration = 0);

    // Runs again and again; with `autoreverses` every second run goes back.
    Animation repeatForever(bool autoreverses = true) const;
    // Runs `count` times in all.
    Animation repeatCount(int count, bool autoreverses = true) const;

    Curve curve() const { return curve_; }
    double duration() const { return duration_; }
    bool forever() const { return forever_; }
    bool autoreverses() const { return autoreverses_; }
    int count() const { return count_; }
    double response() const { return response_; }
    double dampingFraction() const { return damping_; }

    // How far from the old value to the new one the shown value is, `elapsed` seconds after the
    // start (0 to 1, eased), and whether the animation has ended.
    struct Progress {
        double fraction = 1;
        bool finished = true;
    };
    Progress at(double elapsed) const;
    // The curve itself, for t from 0 to 1.
    static double ease(Curve curve, double t);

  private:
    Animation(Curve c, double d) : curve_(c), duration_(d > 0 ? d : 0) {}
    double springAt(double t) const;
    double response_ = 0;
    double damping_ = 1;
    Curve curve_ = Curve::easeInOut;
    double duration_ = 0.35;
    int count_ = 1;
    bool forever_ = false;
    bool autoreverses_ = false;
};

// Runs `f`; the rebuild its state changes cause is animated with `animation`.
void withAnimation(const Animation& animation, const std::function<void()>& f);
void withAnimation(const std::function<void()>& f);

namespace detail {
const Animation* currentAnimation();
}

namespace env {
// The system's reduce-motion setting (Host::setReduceMotion).
inline const EnvironmentKey<bool> reduceMotion{"reduceMotion", false};
} // namespace env

} // namespace viewkit
