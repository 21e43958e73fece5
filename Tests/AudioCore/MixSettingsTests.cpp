/*
 * Checks the table of per-app volume and mute levels through its public interface: what set()
 * stores, changes or drops, how two tables compare, the gain limit derived from the stored levels,
 * and the JSON form. Levels go in through set() or through decoding, and both paths are expected
 * to normalise them in the same way. The tests share no state; each builds its own tables, and
 * they compare either stored entries or compact JSON text.
 */
#include "AudioCore/MixSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace audiocore;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Without pretty printing there is one exact text per table, so expectations can be plain string
// literals. Slashes are escaped, which is why an id containing one appears as \/ in them.
const support::WriteOptions kCompact{.pretty = false, .escapeSlashes = true};

// The encoding result is dereferenced unchecked, so this is only for tables that are expected to
// encode.
std::string compact(const MixSettings& mix) { return *support::encodeJSON(mix, kCompact); }

} // namespace

// Finite volumes are clamped to 0...1, and a non-finite one counts as 1, even minus infinity. An
// entry that ends up at volume 1 and unmuted says nothing and is not stored: 1.7 unmuted vanishes,
// while 1.7 muted is kept as 1.
TEST(MixSettings, SetNormalisesVolumeAndDropsNeutralLevels) {
    struct Case {
        double volume;
        bool muted;
        bool stored;
        // Read only when stored is true; the 0 in the other rows is a filler.
        double storedVolume;
    } cases[] = {
        {0.5, false, true, 0.5},
        {1, false, false, 0},
        {1, true, true, 1},
        {-0.2, false, true, 0},
        {-0.0, false, true, 0},
        {0, false, true, 0},
        {1.7, false, false, 0},
        {1.7, true, true, 1},
        {kNaN, false, false, 0},
        {kInf, false, false, 0},
        {-kInf, false, false, 0},
        {-kInf, true, true, 1},
        {0.999999, false, true, 0.999999},
    };
    for (const auto& c : cases) {
        MixSettings mix;
        mix.set("com.example.app", c.volume, c.muted, "App");
        auto it = mix.apps().find("com.example.app");
        ASSERT_EQ(it != mix.apps().end(), c.stored) << c.volume << (c.muted ? " muted" : "");
        if (!c.stored) continue;
        EXPECT_EQ(it->second, (MixSettings::Adjustment{c.storedVolume, c.muted, "App"})) << c.volume;
        // -0.0 compares equal to 0, so the equality above cannot tell them apart; the sign bit
        // can. A negative zero must be stored as plain zero.
        EXPECT_FALSE(std::signbit(it->second.volume)) << c.volume;
    }
}

TEST(MixSettings, ReplacingResettingAndTheSystemSoundsRow) {
    MixSettings mix;
    mix.set("a", 0.5, false, "Old name");
    mix.set("a", 0.25, true, "New name");
    EXPECT_EQ(mix.apps().at("a"), (MixSettings::Adjustment{0.25, true, "New name"}));
    // Going back to full volume and unmuted removes the entry instead of storing a neutral one.
    mix.set("a", 1, false, "New name");
    EXPECT_TRUE(mix.apps().empty());

    mix.set("b", 0.4, false, "B");
    mix.reset("b");
    // Resetting an id that has no entry is allowed and changes nothing.
    mix.reset("not there");
    EXPECT_EQ(mix, MixSettings());

    // The level is far from neutral, so only the reserved id can be the reason that nothing is
    // stored.
    mix.set(MixSettings::systemSoundsID, 0.2, true, "System sounds");
    EXPECT_TRUE(mix.apps().empty());

    // An entry for the row from an older file is dropped on load, and set() removes any.
    auto old = support::decodeJSON<MixSettings>(
        R"({"gg.varn.quendal.system-sounds":{"volume":0.2,"muted":false,"name":"System"},)"
        R"("c":{"volume":0.3,"muted":false,"name":"C"}})");
    ASSERT_TRUE(old) << old.error().describe();
    // Only the reserved row is lost; the ordinary entry beside it survives the load unchanged.
    EXPECT_EQ(compact(*old), R"({"c":{"muted":false,"name":"C","volume":0.3}})");
}

TEST(MixSettings, MatchesLevelsIgnoresNamesButEqualityDoesNot) {
    MixSettings a, b;
    a.set("x", 0.5, false, "X");
    a.set("y", 0.7, true, "Y");
    b.set("x", 0.5, false, "X renamed");
    b.set("y", 0.7, true, "Y");
    EXPECT_TRUE(a.matchesLevels(b));
    EXPECT_TRUE(b.matchesLevels(a));
    EXPECT_NE(a, b);

    // A missing entry must count as a difference from both sides, so a comparison that walks only
    // one table's entries would fail one of these two checks.
    MixSettings fewer = b;
    fewer.reset("y");
    EXPECT_FALSE(a.matchesLevels(fewer));
    EXPECT_FALSE(fewer.matchesLevels(a));

    // Both tables now hold two entries with the same levels, but under different ids, so comparing
    // sizes or values alone is not enough.
    MixSettings otherApp = fewer;
    otherApp.set("z", 0.7, true, "Y");
    EXPECT_FALSE(a.matchesLevels(otherApp));

    MixSettings louder = a;
    louder.set("x", 0.6, false, "X");
    EXPECT_FALSE(a.matchesLevels(louder));
    MixSettings unmuted = a;
    unmuted.set("y", 0.7, false, "Y");
    EXPECT_FALSE(a.matchesLevels(unmuted));
    EXPECT_TRUE(MixSettings().matchesLevels(MixSettings()));
}

// The ceiling is the lowest volume among apps that are neither muted nor at 0, but not below 0.1,
// and 1 when no such app is left. With 0.3 muted, 0 and 0.8 the first two are skipped and the
// result is 0.8; a lone 0.05 is raised to 0.1.
TEST(MixSettings, UnidentifiedGainCeiling) {
    struct Entry {
        const char* app;
        double volume;
        bool muted;
    };
    struct Case {
        std::vector<Entry> entries;
        float ceiling;
    } cases[] = {
        {{{"a", 0.3, false}, {"b", 0.6, false}}, 0.3f},
        {{{"a", 0.05, false}}, 0.1f},
        {{{"a", 0.3, true}}, 1.0f},
        {{{"a", 0, false}}, 1.0f},
        {{}, 1.0f},
        {{{"a", 0.3, true}, {"b", 0, false}, {"c", 0.8, false}}, 0.8f},
        {{{"a", 1, true}, {"b", 0.1, false}}, 0.1f},
    };
    for (const auto& c : cases) {
        MixSettings mix;
        for (const auto& e : c.entries) mix.set(e.app, e.volume, e.muted, e.app);
        EXPECT_EQ(mix.unidentifiedGainCeiling(), c.ceiling) << c.entries.size() << " entries";
    }
}

TEST(MixSettings, JSONIsTheMapItselfWithSortedCompactBytes) {
    // Entries go in out of key order and one volume is out of range, so the expected text also
    // proves the sorting of ids and fields and the clamping of -3 to 0.
    MixSettings mix;
    mix.set("org.videolan/player", 0.35, false, "Player “Pro”");
    mix.set("com.example.chat", 1, true, "Chat");
    mix.set("com.example.quiet", -3, false, "Quiet");
    const char* expected = R"({"com.example.chat":{"muted":true,"name":"Chat","volume":1},)"
                           R"("com.example.quiet":{"muted":false,"name":"Quiet","volume":0},)"
                           R"("org.videolan\/player":{"muted":false,"name":"Player “Pro”","volume":0.35}})";
    EXPECT_EQ(compact(mix), expected);
    auto back = support::decodeJSON<MixSettings>(expected);
    ASSERT_TRUE(back) << back.error().describe();
    EXPECT_EQ(*back, mix);
    EXPECT_EQ(compact(MixSettings()), "{}");
}

TEST(MixSettings, DecodingNormalisesEntriesAndFailsOnABadOne) {
    struct Case {
        const char* json;
        const char* result;
    } cases[] = {
        // Neutral entries vanish; out-of-range volumes are clamped.
        {R"({"x":{"volume":1,"muted":false,"name":"X"}})", "{}"},
        {R"({"x":{"volume":1.7,"muted":false,"name":"X"}})", "{}"},
        {R"({"x":{"volume":1.7,"muted":true,"name":"X"}})", R"({"x":{"muted":true,"name":"X","volume":1}})"},
        {R"({"x":{"volume":-0.5,"muted":false,"name":"X","extra":1}})",
         R"({"x":{"muted":false,"name":"X","volume":0}})"},
        {R"({})", "{}"},
        // Any entry that cannot be read costs the whole record.
        {R"({"ok":{"volume":0.5,"muted":false,"name":"OK"},"x":{"volume":0.5,"muted":false}})", "x.name: missing key"},
        {R"({"x":{"muted":false,"name":"X"}})", "x.volume: missing key"},
        {R"({"x":{"volume":0.5,"name":"X"}})", "x.muted: missing key"},
        {R"({"x":{"volume":"0.5","muted":false,"name":"X"}})", "x.volume: expected a number, found a text"},
        {R"({"x":{"volume":0.5,"muted":0,"name":"X"}})", "x.muted: expected a boolean, found a number"},
        {R"({"x":{"volume":0.5,"muted":false,"name":null}})", "x.name: expected a value, found null"},
        {R"({"x":0.5})", "x: expected an object, found a number"},
        {R"({"apps":[]})", "apps: expected an object, found a list"},
        {R"([])", "expected an object, found a list"},
    };
    for (const auto& c : cases) {
        auto r = support::decodeJSON<MixSettings>(c.json);
        // The result column serves both outcomes: the re-encoded table when decoding succeeds,
        // otherwise the error text with the path to the bad field.
        EXPECT_EQ(r ? compact(*r) : r.error().describe(), c.result) << c.json;
    }
}
