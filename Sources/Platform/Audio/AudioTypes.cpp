/*
 * Implements the value helpers of the audio vocabulary: printing codes, matching addresses,
 * building linear PCM formats and sizing property data. They keep no state and are independent of
 * one another, except that floatPCM() and integerPCM() share pcm().
 */
#include "Platform/Audio/AudioTypes.h"

namespace platform::audio {

std::string fourCCString(std::uint32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        // One unprintable byte turns the whole code into decimal, so 0 gives "0" while 1819304813
        // gives "lpcm". Bytes from 0x80 up fail one of the two tests whether char is signed or
        // not.
        if (c < 0x20 || c > 0x7E) return std::to_string(code);
        s.push_back(c);
    }
    return s;
}

bool PropertyAddress::matches(const PropertyAddress& other) const {
    // Only wildcards on this side count: a concrete address does not match a wildcard in other.
    return (selector == kSelectorWildcard || selector == other.selector) &&
           (scope == scope::wildcard || scope == other.scope) &&
           (element == element::wildcard || element == other.element);
}

namespace {
StreamFormat pcm(double rate, std::uint32_t channels, std::uint32_t bits, std::uint32_t flags, bool interleaved) {
    StreamFormat f;
    f.sampleRate = rate;
    f.formatID = kFormatLinearPCM;
    f.formatFlags = flags | formatFlags::isPacked | (interleaved ? 0 : formatFlags::isNonInterleaved);
    std::uint32_t bytes = bits / 8;
    // Non-interleaved channels sit in separate buffers, so a frame counts one channel: 32-bit
    // stereo gives 8 bytes interleaved and 4 otherwise.
    f.bytesPerFrame = interleaved ? bytes * channels : bytes;
    f.bytesPerPacket = f.bytesPerFrame;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = bits;
    return f;
}
} // namespace

StreamFormat StreamFormat::floatPCM(double rate, std::uint32_t channels, bool interleaved) {
    return pcm(rate, channels, 32, formatFlags::isFloat, interleaved);
}

StreamFormat StreamFormat::integerPCM(double rate, std::uint32_t channels, std::uint32_t bits, bool interleaved) {
    return pcm(rate, channels, bits, formatFlags::isSignedInteger, interleaved);
}

std::uint32_t BufferLayout::totalChannels() const {
    std::uint32_t n = 0;
    for (auto c : channels) n += c;
    return n;
}

std::uint32_t dataSize(const PropertyValue& value) {
    struct Size {
        std::uint32_t operator()(std::uint32_t) const { return 4; }
        std::uint32_t operator()(double) const { return 8; }
        std::uint32_t operator()(const Text&) const { return sizeof(void*); }
        std::uint32_t operator()(const std::vector<ObjectID>& v) const {
            return static_cast<std::uint32_t>(4 * v.size());
        }
        std::uint32_t operator()(const StreamFormat&) const { return 40; }
        std::uint32_t operator()(const BufferLayout& l) const {
            // Two buffers give 8 + 16 * 2 = 40, however many channels each holds.
            return static_cast<std::uint32_t>(8 + 16 * l.channels.size());
        }
        std::uint32_t operator()(const std::vector<RateRange>& v) const {
            return static_cast<std::uint32_t>(16 * v.size());
        }
        std::uint32_t operator()(const support::JSONValue&) const { return sizeof(void*); }
    };
    return std::visit(Size{}, value);
}

} // namespace platform::audio
