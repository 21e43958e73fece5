#pragma once
// Why a keep-alive tone could not start; text() is shown to the user.

#include <cstdint>
#include <string>

namespace audiocore {

struct KeepAliveError {
    enum class Kind { unsupportedFormat, coreAudio, deviceMissing };

    Kind kind = Kind::deviceMissing;
    std::string description; // unsupportedFormat: what the stream is
    std::int32_t status = 0; // coreAudio: the hardware status
    std::string step;        // coreAudio: "create IOProc" or "start device"

    static KeepAliveError unsupportedFormat(std::string description) {
        return {Kind::unsupportedFormat, std::move(description), 0, {}};
    }
    static KeepAliveError coreAudio(std::int32_t status, std::string step) {
        return {Kind::coreAudio, {}, status, std::move(step)};
    }
    static KeepAliveError deviceMissing() { return {}; }

    // "unsupported stream format: …", "<step> failed (OSStatus <n>)", "device not connected".
    std::string text() const;
    bool operator==(const KeepAliveError&) const = default;
};

} // namespace audiocore
