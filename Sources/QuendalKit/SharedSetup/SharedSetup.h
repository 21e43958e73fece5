#pragma once
// A shared setup: the portable form of a recipe, or of one of its sections. It names the
// author's gear only by role and public model, and its settings refer to that gear by the
// item's index in `gear`, never by a device identifier.

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/TypingLanguageRule.h"
#include "Support/Coding.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quendalkit {

using support::JSONValue;

struct SharedGear {
    std::string role;  // a device role's raw text: "speaker", "microphone", "display", ...
    std::string model; // the public model name: never a serial, an address or an owner's name

    SharedGear() = default;
    SharedGear(std::string role, std::string model) : role(std::move(role)), model(std::move(model)) {}
    // The device's role, and its model without an owner's possessive ("Ann’s PodMic" → "PodMic").
    explicit SharedGear(const DeviceSignature& device);

    auto operator<=>(const SharedGear&) const = default;
};

struct SharedRequirements {
    std::vector<std::string> plugins;     // names of the effect plugins the settings use
    std::optional<std::string> minMacOS;  // lowest system version, "14.2"; written as null when absent
    std::vector<std::string> permissions; // raw values of the grants the settings need

    bool operator==(const SharedRequirements&) const = default;
};

struct SharedSetup {
    std::int64_t formatVersion = 1;
    std::string title;
    std::string line;
    std::vector<std::string> parts; // "audio", "microphone", "windows", "keys", "clipboard", "display"
    std::vector<SharedGear> gear;
    SharedRequirements requirements;
    std::map<std::string, JSONValue> settings; // part name → that part's settings tree
    std::optional<SharedTypingLanguage> typingLanguage;

    // A document of the current format (formatVersion 1).
    static SharedSetup make(std::string title, std::string line, std::vector<std::string> parts,
                            std::vector<SharedGear> gear, SharedRequirements requirements,
                            std::map<std::string, JSONValue> settings,
                            std::optional<SharedTypingLanguage> typingLanguage = std::nullopt);

    // The document as a JSON tree; the null value when it cannot be written (a number that
    // is not finite, say).
    JSONValue json() const;
    // Compact bytes with sorted keys and "/" unescaped; empty when the document cannot be written.
    std::string encoded() const;
    // Reads a document from a tree; absent when the tree cannot be written or does not have
    // the document's keys and types. The limits are the checker's business, not this one's.
    static std::optional<SharedSetup> fromJSON(const JSONValue& tree);

    // The indices of `gear` that the settings refer to, plus keyboards and mice when the
    // setup carries keys; ascending, each once.
    std::vector<std::size_t> relevantGearIndices() const;
    std::vector<SharedGear> relevantGear() const;
    // A copy whose gear list holds only the relevant items, with every reference renumbered.
    SharedSetup narrowedGear() const;

    bool operator==(const SharedSetup&) const = default;

  private:
    std::map<std::string, JSONValue> mappingGearReferences(const std::function<std::int64_t(std::int64_t)>& f) const;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::SharedGear> {
    using T = quendalkit::SharedGear;
    static constexpr auto fields = std::make_tuple(required("role", &T::role), required("model", &T::model));
};

// `minMacOS` is always written, as null when absent, and reads a missing key like null.
template <> struct support::Record<quendalkit::SharedRequirements> {
    using T = quendalkit::SharedRequirements;
    static constexpr auto fields =
        std::make_tuple(required("plugins", &T::plugins), defaulted("minMacOS", &T::minMacOS),
                        required("permissions", &T::permissions));
};

// `typingLanguage` is left out when absent, never written as null.
template <> struct support::Record<quendalkit::SharedSetup> {
    using T = quendalkit::SharedSetup;
    static constexpr auto fields = std::make_tuple(
        required("formatVersion", &T::formatVersion), required("title", &T::title), required("line", &T::line),
        required("parts", &T::parts), required("gear", &T::gear), required("requirements", &T::requirements),
        required("settings", &T::settings), optional("typingLanguage", &T::typingLanguage));
};
