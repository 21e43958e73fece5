#include "ViewKit/Animation.h"

#include <algorithm>
#include <cmath>

namespace viewkit {

Animation Animation::repeatForever(bool autoreverses) const {
    Animation a = *this;
    a.forever_ = true;
    a.autoreverses_ = autoreverses;
    return a;
}

Animation Animation::repeatCount(int count, bool autoreverses) const {
    Animation a = *this;
    a.count_ = std::max(1, count);
    a.forever_ = false;
    a.autoreverses_ = autoreverses;
    return a;
}

double Animation::ease(Curve curve, double t) {
    t = std::clamp(t, 0.0, 1.0);
    switch (curve) {
    case Curve::linear: return t;
    case Curve::easeIn: return t * t * t;
    case Curve::easeOut: return 1 - std::pow(1 - t, 3);
    case Curve::easeInOut: return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
    }
    return t;
}

Animation::Progress Animation::at(double elapsed) const {
    if (duration_ <= 0) return {1, true};
    const double runs = elapsed / duration_;
    if (!forever_ && runs >= count_) {
        // Ended: an odd number of reversed runs ends back at the start.
        const bool back = autoreverses_ && count_ % 2 == 0;
        return {back ? 0.0 : 1.0, true};
    }
    const double whole = std::floor(runs);
    double t = runs - whole;
    if (autoreverses_ && static_cast<long long>(whole) % 2 == 1) t = 1 - t;
    return {ease(curve_, t), false};
}

namespace {
thread_local const Animation* current = nullptr;
}

const Animation* detail::currentAnimation() { return current; }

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

}  // namespace viewkit
