/*
 * Computes how far a view has moved from its old value to its new one at a given time. The
 * builders return changed copies, so a shared animation is never altered. A spring gets its
 * duration from its own settling rate and is sampled by seconds; the other curves are sampled by
 * the fraction of the current run. withAnimation publishes the animation to currentAnimation only
 * while its function runs.
 */
#include "ViewKit/Animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace viewkit {

Animation Animation::repeatForever(bool autoreverses) const {
    Animation a = *this;
    a.forever_ = true;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation a = *this;
    // A count of zero or less still gives one run.
    a.count_ = std::max(1, count);
    a.forever_ = false;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::spring(double response, double dampingFraction, double /*blendDuration*/) {
    // The duration starts at 0, so a spring without a response is reported as finished at once by
    // at().
    Animation a(Curve::spring, 0);
    a.response_ = response > 0 ? response : 0;
    a.damping_ = std::clamp(dampingFraction, 0.01, 4.0);
    if (a.response_ <= 0) return a;
    // Settled when the envelope e^(-zeta w t) (or the slower root when over-damped) is below 1/1000.
    const double w = 2 * std::numbers::pi / a.response_;
    const double z = a.damping_;
    // The defaults give w = 12.57 and a rate of 0.825 * 12.57 = 10.37, so the spring runs for 6.91
    // / 10.37 = 0.67 seconds.
    const double rate = z < 1 ? z * w : w * (z - std::sqrt(z * z - 1));
    a.duration_ = std::log(1000.0) / rate;
    return a;
}

// The step response of a damped spring from 0 to 1 (its value may pass 1 on the way).
double Animation::springAt(double t) const {
    if (response_ <= 0) return 1;
    const double w = 2 * std::numbers::pi / response_;
    const double z = damping_;
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return 1 - std::exp(-z * w * t) * (std::cos(wd * t) + z * w / wd * std::sin(wd * t));
    }
    if (z == 1) return 1 - std::exp(-w * t) * (1 + w * t);
    // Over-damped: r1 is the slow root and r2 the fast one; at t = 0 the quotient is 1, so the
    // result starts at 0.
    const double r = std::sqrt(z * z - 1);
    const double r1 = -w * (z - r), r2 = -w * (z + r);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

double Animation::ease(Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::linear: return t;
    case Curve::easeIn: return t * t * t;
    case Curve::easeOut: return 1 - std::pow(1 - t, 3);
    case Curve::easeInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    case Curve::spring: return t; // springs are shaped by time, not by a fraction of a duration
    }
    return t;
}

Animation::Progress Animation::at(double elapsed) const {
    if (duration_ <= 0) return {1, true};
    if (curve_ == Curve::spring) {
        if (elapsed >= duration_) return {1, true};
        return {springAt(std::max(0.0, elapsed)), false};
    }
    const double runs = elapsed / duration_;
    if (!forever_ && runs >= count_) {
        // Ended: an odd number of reversed runs ends back at the start.
        const bool back = autoreverses_ && count_ % 2 == 0;
        return {back ? 0.0 : 1.0, true};
    }
    const double whole = std::floor(runs);
    // With 0.6 second runs, 0.75 seconds is 1.25 runs: run 1 goes back, so t = 0.25 becomes 0.75.
    double t = runs - whole;
    if (autoreverses_ && static_cast<long long>(whole) % 2 == 1) t = 1 - t;
    return {ease(curve_, t), false};
}

namespace {
thread_local const Animation* current = nullptr;
}

const Animation* detail::currentAnimation() { return current; }

// Only the address is stored, so the animation must outlive the call. Restore puts the previous
// one back even when the function throws, which also makes nested calls work.
void withAnimation(const Animation& animation, const std::function<void()>& f) {
    const Animation* previous = current;
    current = &animation;
    struct Restore {
        const Animation* p;
        ~Restore() { current = p; }
    } restore{previous};
    if (f) f();
}

void withAnimation(const std::function<void()>& f) { withAnimation(Animation::defaultAnimation(), f); }

} // namespace viewkit
