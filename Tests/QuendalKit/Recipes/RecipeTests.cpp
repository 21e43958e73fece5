/*
 * Checks gear names, device signatures, the JSON form of recipes and gear matching, using literal
 * inputs and exact expected results. Signatures come from DeviceSignature::make or from JSON, go
 * into recipes, and the recipes are then encoded, decoded and asked which gear is present. The
 * last test sends a small record through RecipeJSON and a minimal surface through the defaults of
 * RecipeSurface. The tests share no changing state, as sample() builds a new recipe at every call.
 */
#include "QuendalKit/KnownGear.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/Recipes/RecipeSurface.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using Kind = DeviceSignature::Kind;

// The possessive may have a straight or a curly apostrophe but needs a small s, and the white
// space after it goes too. Words before it are dropped as well: "its mine's  Speaker" gives
// "Speaker". With nothing but spaces after the possessive, or a line break before it, the name
// stays whole.
TEST(KnownGear, PublicNameTakesOffTheFirstPossessive) {
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"Office’s Headphones", "Headphones"},
        {"Office's Monitor", "Monitor"},
        {"Office’s Lab’s Speakers", "Lab’s Speakers"},
        {"Studio Display", "Studio Display"},
        {"Dana's", "Dana's"},
        {"Dana's   ", "Dana's   "},
        {"DANA'S Mic", "DANA'S Mic"},
        {"Dana's\tMic", "Mic"},
        {"its mine's  Speaker", "Speaker"},
        {"Lets go", "Lets go"},
        {"Line\nDana's Mic", "Line\nDana's Mic"},
        {"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(KnownGear::publicName(c.name), c.expected) << c.name;
}

// A name may be longer than a listed entry but not shorter: "Logitech MX Keys S Plus" passes,
// while the fragment "MX Keys" does not.
TEST(KnownGear, IsTestedIgnoresCaseAndNeedsTheWholeEntry) {
    EXPECT_TRUE(KnownGear::isTested("Logitech mx ergo"));
    EXPECT_TRUE(KnownGear::isTested("MX Ergo S"));
    EXPECT_FALSE(KnownGear::isTested("Ergo"));
    EXPECT_FALSE(KnownGear::isTested("MX Keys"));
    EXPECT_TRUE(KnownGear::isTested("Logitech MX Keys S Plus"));
    EXPECT_TRUE(KnownGear::isTested("s34cg50 monitor"));
}

// Keyboard words win over mouse words, so "MX Keys Mouse Combo" is a keyboard. A name with neither
// falls to "other".
TEST(DeviceSignature, RoleOfLogitechNames) {
    struct Case {
        const char* name;
        const char* role;
    } cases[] = {
        {"MX Keys Mouse Combo", "keyboard"}, {"Craft", "keyboard"},      {"K380 Keyboard", "keyboard"},
        {"MX Master 3S", "mouse"},           {"Lift Vertical", "mouse"}, {"M575 Trackball", "mouse"},
        {"MX ANYWHERE 3", "mouse"},          {"Litra Glow", "other"},
    };
    for (auto& c : cases) EXPECT_EQ(roleOf(Kind::logitech, c.name).rawValue, c.role) << c.name;
    // Outside the logitech kind the role follows the kind alone, so the word Mouse in an output's
    // name changes nothing.
    EXPECT_EQ(roleOf(Kind::audioOutput, "Mouse speakers").rawValue, "speaker");
    EXPECT_EQ(roleOf(Kind::audioInput, "x").rawValue, "microphone");
    EXPECT_EQ(roleOf(Kind::display, "x").rawValue, "display");
}

TEST(DeviceSignature, SymbolOfEachKind) {
    const std::pair<Kind, std::string_view> cases[] = {
        {Kind::audioOutput, "speaker.wave.2"},
        {Kind::audioInput, "mic"},
        {Kind::display, "display"},
        {Kind::logitech, "computermouse"},
    };
    for (const auto& [kind, symbol] : cases)
        EXPECT_EQ(DeviceSignature::make(kind, "1", "n").symbol(), symbol) << symbol;
}

// Role and model may be absent from the JSON and are then worked out from the name: taking off
// "Sam’s" leaves the model "MX Master 3", and the name gives the mouse role.
TEST(DeviceSignature, MissingRoleAndModelAreComputedAndAllKeysWritten) {
    auto s = support::decodeJSON<DeviceSignature>(R"({"kind":"logitech","key":"4082","name":"Sam’s MX Master 3"})");
    ASSERT_TRUE(s) << s.error().describe();
    EXPECT_EQ(s->role.rawValue, "mouse");
    EXPECT_EQ(s->model, "MX Master 3");
    EXPECT_EQ(s->id(), "logitech:4082");
    EXPECT_EQ(s->symbol(), "computermouse");
    EXPECT_EQ(*support::encodeJSON(*s),
              R"({"key":"4082","kind":"logitech","model":"MX Master 3","name":"Sam’s MX Master 3","role":"mouse"})");

    // A stored role wins over the computed one. A display would get "display", but "projector" is
    // kept and written back, so a role these tests know nothing of survives a round trip.
    auto odd = support::decodeJSON<DeviceSignature>(
        R"({"kind":"display","key":"1","name":"n","role":"projector","model":"m"})");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->role.rawValue, "projector");
    EXPECT_NE(support::encodeJSON(*odd)->find("\"projector\""), std::string::npos);

    // Kind is a closed set, unlike role: an unknown value fails the whole decode, and the error's
    // path names the key.
    auto bad = support::decodeJSON<DeviceSignature>(R"({"kind":"printer","key":"1","name":"n"})");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().path, "kind");
}

namespace {
// The fraction .125 is exact in binary, so a date that has been through JSON can be compared for
// strict equality.
Recipe sample() {
    Recipe r = Recipe::make("Desk", "fork.knife",
                            {DeviceSignature::make(Kind::audioOutput, "UID-1", "Speakers"),
                             DeviceSignature::make(Kind::display, "D-2", "Monitor")},
                            {{"audio", support::Data(std::string(R"({"a":1})"))}}, true, support::Date{700000000.125});
    return r;
}
} // namespace

TEST(Recipe, JSONFormRequiresKeysAndKeepsOptionalsApart) {
    Recipe r = sample();
    auto json = support::encodeJSON(r);
    ASSERT_TRUE(json);
    // Section data is written as base64, not as nested JSON: the seven bytes {"a":1} become twelve
    // characters.
    EXPECT_NE(json->find("\"sections\":{\"audio\":\"eyJhIjoxfQ==\"}"), std::string::npos);
    EXPECT_EQ(json->find("skippedLines"), std::string::npos);
    EXPECT_NE(json->find(r.id.string()), std::string::npos);
    auto back = support::decodeJSON<Recipe>(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
    EXPECT_TRUE(back->skipped().empty());

    // An empty list and an absent one both mean nothing was skipped, yet equality keeps them
    // apart.
    Recipe withEmpty = r;
    withEmpty.skippedLines = std::vector<SkippedLine>{};
    EXPECT_NE(withEmpty, r);

    for (const char* key : {"id", "name", "symbol", "createdAt", "updatedAt", "devices", "sections", "autoApply"}) {
        // A new tree for each key leaves exactly one key missing per round, so the error text can
        // be matched in full.
        auto tree = *support::json::of(r);
        tree.object()->erase(key);
        auto broken = support::decode<Recipe>(tree);
        ASSERT_FALSE(broken) << key;
        EXPECT_EQ(broken.error().describe(), std::string(key) + ": missing key");
    }
}

// A new name does not break a match, but the same key under another kind is a different device.
TEST(Recipe, GearMatchingIsByKindAndKey) {
    Recipe r = sample();
    auto renamed = DeviceSignature::make(Kind::audioOutput, "UID-1", "New name");
    auto other = DeviceSignature::make(Kind::audioInput, "UID-1", "Same key, other kind");
    auto split = r.gear({renamed, other});
    ASSERT_EQ(split.present.size(), 1u);
    EXPECT_EQ(split.present[0].name, "Speakers"); // the recipe's own signature
    ASSERT_EQ(split.missing.size(), 1u);
    EXPECT_EQ(split.missing[0].key, "D-2");
    EXPECT_FALSE(r.isComplete({renamed}));
    EXPECT_TRUE(r.isComplete({other, renamed, DeviceSignature::make(Kind::display, "D-2", "x")}));
    // The question the other way round: connected devices that the recipe does not hold.
    auto fresh = r.newGear({other, renamed});
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(fresh[0].kind, Kind::audioInput);

    // Without devices nothing can be missing, and still the recipe does not count as complete.
    // isComplete therefore asks for more than an empty missing list.
    Recipe bare = Recipe::make("Empty", "fork.knife", {}, {}, false, {});
    EXPECT_FALSE(bare.isComplete({renamed}));
    EXPECT_TRUE(bare.gear({renamed}).missing.empty());
}

TEST(Recipe, PendingSwitchIdentity) {
    PendingSwitch p;
    // Parsing takes hex digits in either case and the id prints capitals, so the small b comes out
    // as B.
    p.currentID = *support::UUID::parse("00000000-0000-0000-0000-00000000000A");
    p.candidateID = *support::UUID::parse("00000000-0000-0000-0000-00000000000b");
    EXPECT_EQ(p.id(), "00000000-0000-0000-0000-00000000000A>00000000-0000-0000-0000-00000000000B");
}

namespace {
struct Part {
    std::map<std::string, int> levels;
    std::string path;
};
// Overrides just these four methods, so captureLiveRecipeData and canonicalRecipeData run as the
// base class has them.
struct PlainSurface : RecipeSurface {
    std::string recipeKey() const override { return "windows"; }
    std::string recipeTitle() const override { return "Windows"; }
    std::optional<support::Data> captureRecipeData() override { return support::Data(std::string("{\"x\":1}")); }
    bool applyRecipeData(const support::Data&) override { return true; }
};
} // namespace

// Gives Part its JSON keys. It has to stand before the first RecipeJSON call with Part, because a
// specialisation must be declared before it is used.
template <> struct support::Record<Part> {
    static constexpr auto fields = std::make_tuple(required("levels", &Part::levels), required("path", &Part::path));
};

TEST(RecipeJSON, PartsAreCompactSortedAndStable) {
    Part a, b;
    a.levels = {{"zeta", 1}, {"alpha", 2}};
    b.levels = {{"alpha", 2}, {"zeta", 1}};
    a.path = b.path = "/Applications";
    auto ea = RecipeJSON::encode(a), eb = RecipeJSON::encode(b);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(*ea, *eb);
    // A slash is written as \/ in these bytes, and decoding turns it back.
    EXPECT_EQ(ea->bytes, R"({"levels":{"alpha":2,"zeta":1},"path":"\/Applications"})");
    auto back = RecipeJSON::decode<Part>(*ea);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, "/Applications");
    EXPECT_FALSE(RecipeJSON::decode<Part>(support::Data()));

    PlainSurface s;
    // By default the live capture equals the ordinary one, and the canonical form is the input
    // itself, down to the space in "{ }".
    EXPECT_EQ(s.captureLiveRecipeData(), s.captureRecipeData());
    EXPECT_EQ(s.canonicalRecipeData(support::Data(std::string("{ }"))).bytes, "{ }");
}
