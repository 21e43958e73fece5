/*
 * Keeps one process-wide bundle description behind a mutex and hands it out by value, so a
 * caller's copy is not changed by a later install. The first use builds it from the compile-time
 * version strings. A swap returns what was there, which lets a caller put it back.
 */
#include "Platform/System/MainBundle.h"

#include <mutex>

#ifndef QUENDAL_VERSION
#define QUENDAL_VERSION ""
#endif
#ifndef QUENDAL_BUILD
#define QUENDAL_BUILD ""
#endif

namespace platform::system {

std::string MainBundle::pathExtension() const {
    const auto slash = path.find_last_of('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = last.find_last_of('.');
    // A leading dot marks a hidden name, not an extension: "/a/.app" gives "", "/a/Norvane.app"
    // gives "app".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

MainBundle MainBundle::built() {
    MainBundle b;
    b.identifier = "gg.varn.quendal";
    b.path = "/Applications/Norvane.app";
    // An empty macro leaves the field absent instead of holding "".
    if (const std::string v = QUENDAL_VERSION; !v.empty()) b.shortVersion = v;
    if (const std::string v = QUENDAL_BUILD; !v.empty()) b.version = v;
    return b;
}

namespace {
std::mutex lock;
MainBundle& current() {
    static MainBundle bundle = MainBundle::built();
    return bundle;
}
} // namespace

MainBundle mainBundle() {
    std::lock_guard guard(lock);
    return current();
}

MainBundle installMainBundle(std::optional<MainBundle> bundle) {
    std::lock_guard guard(lock);
    MainBundle previous = current();
    current() = bundle ? std::move(*bundle) : MainBundle::built();
    return previous;
}

} // namespace platform::system
