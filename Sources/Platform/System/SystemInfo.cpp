/*
 * Supplies the system description through a simulated implementation that can be changed, and one
 * process-wide slot. The base class's readers go through describe(), which here copies the whole
 * description under the object's own lock. The slot has a separate lock and is filled with the
 * demo system when it is asked for while empty.
 */
#include "Platform/System/SystemInfo.h"

#include <charconv>

namespace platform::system {

std::string OSVersion::string() const {
    std::string out = std::to_string(major) + "." + std::to_string(minor);
    if (patch != 0) out += "." + std::to_string(patch);
    return out;
}

std::optional<OSVersion> OSVersion::parse(std::string_view text) {
    int parts[3] = {0, 0, 0};
    std::size_t count = 0;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (count < 3) {
        // The digit test comes first because from_chars would also accept a minus sign.
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        auto [next, ec] = std::from_chars(p, end, parts[count]);
        if (ec != std::errc()) return std::nullopt;
        ++count;
        p = next;
        if (p == end) break;
        if (*p != '.') return std::nullopt;
        ++p;
    }
    if (p != end) return std::nullopt;
    return OSVersion{parts[0], parts[1], parts[2]};
}

std::string SystemInfo::osVersionString() const {
    // One describe() call supplies both values, so version and build belong together even if set()
    // runs meanwhile.
    auto d = describe();
    return "Version " + d.osVersion.string() + " (Build " + d.osBuild + ")";
}

SimulatedSystem::SimulatedSystem(SystemDescription description) : description_(std::move(description)) {}

SystemDescription SimulatedSystem::demoDescription() {
    return {{15, 5, 0}, "24F74", "Mac15,6", "MacBook Pro", "Apple M3 Pro", true, "en_US"};
}

std::shared_ptr<SimulatedSystem> SimulatedSystem::demo() {
    return std::make_shared<SimulatedSystem>(demoDescription());
}

std::shared_ptr<SimulatedSystem> SimulatedSystem::onVersion(OSVersion version) {
    auto d = demoDescription();
    d.osVersion = version;
    return std::make_shared<SimulatedSystem>(std::move(d));
}

SystemDescription SimulatedSystem::describe() const {
    std::lock_guard guard(lock_);
    return description_;
}

void SimulatedSystem::set(SystemDescription description) {
    std::lock_guard guard(lock_);
    description_ = std::move(description);
}

void SimulatedSystem::setOSVersion(OSVersion version) {
    std::lock_guard guard(lock_);
    description_.osVersion = version;
}

namespace {
std::mutex gLock;
std::shared_ptr<SystemInfo>& installed() {
    static std::shared_ptr<SystemInfo> info;
    return info;
}
} // namespace

std::shared_ptr<SystemInfo> systemInfo() {
    std::lock_guard guard(gLock);
    auto& i = installed();
    // Filling the slot here means the caller does not get null, even after null was installed.
    if (!i) i = SimulatedSystem::demo();
    return i;
}

std::shared_ptr<SystemInfo> installSystemInfo(std::shared_ptr<SystemInfo> info) {
    std::lock_guard guard(gLock);
    auto& i = installed();
    // The result is null when the slot was still empty; installing that null again brings back a
    // demo system.
    auto previous = std::move(i);
    i = std::move(info);
    return previous;
}

} // namespace platform::system
