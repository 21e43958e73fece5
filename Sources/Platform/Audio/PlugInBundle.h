#pragma once
// An audio server plug-in bundle as found in the plug-in folder: Name.driver/Contents/Info.plist
// and the executable under Contents/MacOS. Reading a bundle only parses its property list; it
// loads nothing.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::audio {

using UUIDBytes = std::array<std::uint8_t, 16>;

// "443ABAB8-E7B3-491A-B985-BEB9187030DB" (either case) as its sixteen bytes; nullopt for
// anything else.
std::optional<UUIDBytes> parseUUID(std::string_view text);

// The type every audio server plug-in factory makes.
inline constexpr UUIDBytes kPlugInTypeUUID{0x44, 0x3A, 0xBA, 0xB8, 0xE7, 0xB3, 0x49, 0x1A,
                                           0xB9, 0x85, 0xBE, 0xB9, 0x18, 0x70, 0x30, 0xDB};

struct PlugInBundle {
    std::filesystem::path folder; // …/Name.driver
    std::string identifier;       // CFBundleIdentifier
    std::string executable;       // CFBundleExecutable: a file name in Contents/MacOS
    std::string factoryFunction;  // the factory mapped to the audio server plug-in type

    std::string name() const { return folder.filename().string(); }
    std::filesystem::path executablePath() const { return folder / "Contents" / "MacOS" / executable; }
};

// Reads Contents/Info.plist of the bundle at `folder`. The error says what is wrong in words
// (a missing file, an XML error with its offset, a missing or mistyped key, an executable name
// that is not a plain file name, no factory for the plug-in type).
std::expected<PlugInBundle, std::string> readPlugInBundle(const std::filesystem::path& folder);

} // namespace platform::audio
