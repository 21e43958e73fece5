// The display preset a fitted shared setup asks for: stored on the plan's first display match
// and named in the recipe and its author's version, or the display part dropped from both with
// the note when it cannot be stored.
#include <gtest/gtest.h>

#include "Quendal/Vennick/SharedDisplayPreset.h"

namespace {

using quendalkit::Data;
using quendalkit::DeviceSignature;
using quendalkit::GearMatch;
using quendalkit::MatchQuality;
using quendalkit::SharedGear;
using vennickapp::placeSharedDisplayPreset;

// The receiver is a display device whatever the role says, so a "speaker" match differs from a
// monitor only by its role. With no key the receiver stays unset, which stands for gear that was
// matched to no device.
GearMatch presetMatch(std::string role, std::optional<std::string> receiverKey) {
    GearMatch m;
    m.author = SharedGear(std::move(role), "Strandvik 27Q");
    if (receiverKey) {
        m.receiver = DeviceSignature::make(DeviceSignature::Kind::display, *receiverKey, "Strandvik 27Q");
        m.quality = MatchQuality::exactModel;
    }
    return m;
}

quendalkit::SharedSetupFitResult presetFitted(std::vector<GearMatch> matches) {
    quendalkit::SharedSetupFitResult r;
    r.recipe.sections["display"] = Data(std::string(R"({"preset":"Evening desk"})"));
    r.recipe.sections["audio"] = Data(std::string(R"({"eq":{}})"));
    r.recipe.authorsOriginal.emplace();
    // Copied after both sections are filled, so the recipe and the author's version start out
    // equal. Audio is the bystander: the display part may be renamed or dropped, and audio has to
    // stay.
    r.recipe.authorsOriginal->fittedSections = r.recipe.sections;
    r.plan.matches = std::move(matches);
    r.displayPreset =
        quendalkit::DisplayPresetRequest{"Evening desk", "Strandvik 27Q", {{"brightness", 70}, {"contrast", 40}}};
    return r;
}

struct PresetCase {
    const char* what;
    std::vector<GearMatch> matches;
    std::optional<std::string> stored;    // what the display model stores under
    std::optional<std::string> calledKey; // the display key the preset is asked for, none: not asked
};

TEST(SharedDisplayPreset, StoresThePresetOnTheFirstDisplayMatchOrDropsTheDisplayPart) {
    // Where no call is expected the callback would still answer "x", so a wrong call can't hide
    // behind an empty answer. The first case puts a speaker ahead of the monitor: taking simply
    // the first match would ask for spk-1 instead of mon-7.
    const PresetCase cases[] = {
        {"stored under a free name",
         {presetMatch("speaker", "spk-1"), presetMatch("display", "mon-7")},
         "Evening desk 2",
         "mon-7"},
        {"role words folded", {presetMatch(" Monitors", "mon-3")}, "Evening desk", "mon-3"},
        {"first display match has no device",
         {presetMatch("display", std::nullopt), presetMatch("display", "mon-7")},
         "x",
         std::nullopt},
        {"no display match", {presetMatch("speaker", "spk-1")}, "x", std::nullopt},
        {"nothing stored", {presetMatch("display", "mon-7")}, std::nullopt, "mon-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fitted = presetFitted(c.matches);
        // These stay empty unless the callback runs, so comparing askedKey with calledKey checks
        // both whether a device was asked and which one. When the first display match has no
        // device, the mon-7 match behind it must not be used in its place.
        std::optional<std::string> askedKey, askedName;
        std::map<std::string, std::int64_t> askedValues;
        const auto note = placeSharedDisplayPreset(fitted, [&](const std::string& name, const std::string& key,
                                                               const std::map<std::string, std::int64_t>& values,
                                                               const support::UUID&) {
            askedName = name;
            askedKey = key;
            askedValues = values;
            return c.stored;
        });
        EXPECT_EQ(askedKey, c.calledKey);
        if (askedKey) {
            EXPECT_EQ(askedName, "Evening desk");
            EXPECT_EQ(askedValues, (std::map<std::string, std::int64_t>{{"brightness", 70}, {"contrast", 40}}));
        }
        const auto& sections = fitted.recipe.sections;
        const auto& authors = fitted.recipe.authorsOriginal->fittedSections;
        EXPECT_EQ(sections.at("audio"), Data(std::string(R"({"eq":{}})")));
        if (c.calledKey && c.stored) {
            EXPECT_EQ(note, std::nullopt);
            // The sections must carry the name the callback returned, not the one requested: asked
            // for "Evening desk" and told "Evening desk 2", both end as {"preset":"Evening desk
            // 2"}.
            const Data named(std::string(R"({"preset":")") + *c.stored + "\"}");
            EXPECT_EQ(sections.at("display"), named);
            EXPECT_EQ(authors.at("display"), named);
        } else {
            // One note covers three causes: no display match at all, a first display match without
            // a device, and a callback that stored nothing.
            EXPECT_EQ(note, "The monitor settings were not added: that monitor is not connected right now.");
            EXPECT_FALSE(sections.contains("display"));
            EXPECT_FALSE(authors.contains("display"));
            EXPECT_TRUE(authors.contains("audio"));
        }
    }
}

TEST(SharedDisplayPreset, WithoutARequestNothingIsStoredOrChanged) {
    auto fitted = presetFitted({presetMatch("display", "mon-7")});
    fitted.displayPreset.reset();
    const auto before = fitted.recipe.sections;
    // The callback would return a usable name, so an unwanted call shows in this flag and not only
    // in the sections.
    bool asked = false;
    EXPECT_EQ(placeSharedDisplayPreset(fitted,
                                       [&](auto&&...) {
                                           asked = true;
                                           return std::optional<std::string>("Evening desk");
                                       }),
              std::nullopt);
    EXPECT_FALSE(asked);
    EXPECT_EQ(fitted.recipe.sections, before);
    EXPECT_EQ(fitted.recipe.authorsOriginal->fittedSections, before);
}

} // namespace
