#pragma once
// Whether an automatic recipe switch may change the keyboard input source: once the user picks
// another source by hand while a recipe is active, automatic switches leave the source alone
// until the user applies a recipe by hand or no recipe is active. Kept in
// typing-language.json; a missing or undecodable file gives the initial rule.
//
// SharedTypingLanguage is how a shared setup carries a recipe's typing language.

#include "Support/Coding.h"

#include <optional>
#include <string>
#include <string_view>

namespace quendalkit {

struct TypingLanguageRule {
    static constexpr std::string_view storeName = "typing-language";

    // The input source last seen or last selected by a recipe.
    std::optional<std::string> lastSourceID;
    // Set when the user changed the input source by hand while a recipe was active.
    bool manualOverride = false;

    // The source now selected (absent when unknown), told on every change of selection and
    // before a recipe's source is applied.
    void observe(const std::optional<std::string>& sourceID, bool recipeActive);
    // Asked before a recipe's source is selected. A switch by hand is always allowed and ends
    // the override; an automatic one is allowed unless the override is on.
    bool permitsSwitch(bool automatic);
    // Told after a recipe selected a source, so seeing it next does not count as a change by hand.
    void selectedByRecipe(std::string sourceID);

    bool operator==(const TypingLanguageRule&) const = default;
};

struct SharedTypingLanguage {
    std::string id;   // the input source identifier
    std::string name; // its name as shown to the user
    bool operator==(const SharedTypingLanguage&) const = default;
};

} // namespace quendalkit

template <> struct support::Record<quendalkit::TypingLanguageRule> {
    using T = quendalkit::TypingLanguageRule;
    static constexpr auto fields =
        std::make_tuple(optional("lastSourceID", &T::lastSourceID), required("manualOverride", &T::manualOverride));
};

template <> struct support::Record<quendalkit::SharedTypingLanguage> {
    using T = quendalkit::SharedTypingLanguage;
    static constexpr auto fields = std::make_tuple(required("id", &T::id), required("name", &T::name));
};
