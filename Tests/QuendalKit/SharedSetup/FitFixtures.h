#pragma once
// The fit tests' world: devices of a Mac by role and model, setups built from part trees,
// and matches and lines written as one text each so that a table of cases reads as data.

#include "QuendalKit/SharedSetup/SharedSetupFit.h"

#include "SetupTrees.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace fittest {

using quendalkit::DeviceSignature;

inline DeviceSignature fitSpeaker(std::string key, std::string model) {
    return DeviceSignature::make(DeviceSignature::Kind::audioOutput, std::move(key), model,
                                 quendalkit::DeviceRole::speaker(), model);
}
inline DeviceSignature fitMicrophone(std::string key, std::string model) {
    return DeviceSignature::make(DeviceSignature::Kind::audioInput, std::move(key), model,
                                 quendalkit::DeviceRole::microphone(), model);
}
inline DeviceSignature fitMonitor(std::string key, std::string model) {
    return DeviceSignature::make(DeviceSignature::Kind::display, std::move(key), model,
                                 quendalkit::DeviceRole::display(), model);
}
inline DeviceSignature fitLogitech(std::string model) {
    return DeviceSignature::make(DeviceSignature::Kind::logitech, model, model, quendalkit::DeviceRole::mouse(), model);
}
inline DeviceSignature fitWithRole(DeviceSignature d, std::string role) {
    d.role = quendalkit::DeviceRole{std::move(role)};
    return d;
}

// A setup of the given gear (a JSON list of role and model) and part trees.
inline quendalkit::SharedSetup setupOf(std::string_view gear, std::map<std::string, support::JSONValue> settings,
                                       std::optional<quendalkit::SharedTypingLanguage> language = std::nullopt) {
    std::vector<quendalkit::SharedGear> items;
    const auto list = tree(gear);
    for (const auto& g : *list.array()) items.emplace_back(*g["role"]->string(), *g["model"]->string());
    std::vector<std::string> parts;
    for (const auto& [key, value] : settings) parts.push_back(key);
    return quendalkit::SharedSetup::make("Fit", "A setup to fit", parts, std::move(items), {}, std::move(settings),
                                         std::move(language));
}

inline std::string quality(quendalkit::MatchQuality q) {
    switch (q) {
    case quendalkit::MatchQuality::exactModel: return "exactModel";
    case quendalkit::MatchQuality::sameRole: return "sameRole";
    case quendalkit::MatchQuality::none: return "none";
    }
    return "?";
}

// "index quality device-id", the device id "-" when there is none.
inline std::vector<std::string> described(const std::vector<quendalkit::GearMatch>& matches) {
    std::vector<std::string> out;
    for (const auto& m : matches)
        out.push_back(std::to_string(m.authorIndex) + " " + quality(m.quality) + " " +
                      (m.receiver ? m.receiver->id() : "-"));
    return out;
}

inline std::string described(const quendalkit::LineState& s) {
    switch (s.tag) {
    case quendalkit::LineState::Case::applies: return "applies";
    case quendalkit::LineState::Case::appliesWithNote: return "note: " + s.text;
    case quendalkit::LineState::Case::off: return "off: " + s.text;
    }
    return "?";
}

inline std::string described(const std::optional<quendalkit::OffCause>& c) {
    if (!c) return "-";
    switch (c->tag) {
    case quendalkit::OffCause::Case::gearMissing: return "gear " + std::to_string(c->gear);
    case quendalkit::OffCause::Case::person: return "person";
    case quendalkit::OffCause::Case::pluginsMissing: {
        std::string out = "plugins";
        for (const auto& n : c->plugins) out += " [" + n + "]";
        return out;
    }
    }
    return "?";
}

// "id | title | state | cause | attention note".
inline std::vector<std::string> described(const std::vector<quendalkit::SetupLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.id + " | " + l.title + " | " + described(l.state) + " | " + described(l.cause) + " | " +
                      l.attentionNote.value_or("-"));
    return out;
}

// Identifiers 1, 2, 3, ... in the order they are asked for, shared by every copy of the maker.
inline quendalkit::MakeID countingIDs(std::shared_ptr<int> next = std::make_shared<int>(0)) {
    return [next] {
        std::array<std::uint8_t, 16> bytes{};
        const int n = ++*next;
        bytes[14] = static_cast<std::uint8_t>(n >> 8);
        bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
        return support::UUID(bytes);
    };
}
// The text of the n-th counted identifier.
inline std::string countedID(int n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n & 0xFF);
    return support::UUID(bytes).string();
}

} // namespace fittest
