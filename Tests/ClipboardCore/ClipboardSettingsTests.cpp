/*
 * Checks how ClipboardSettings is written to and read from JSON, how it compares, how its byte
 * limits behave at the extremes, and how clip kinds and filters are named. The encoding tests take
 * the default settings apart into JSON members, drop, replace or add one, and decode the result,
 * so a failure points at the member that was changed. The store test sends the same kind of
 * damaged JSON through a file on disk.
 */
#include "ClipboardCore/ClipItem.h"
#include "ClipboardCore/ClipboardSettings.h"
#include "QuendalKit/JSONStore.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace clipboardcore;

namespace {
// Written out by hand so that a renamed or dropped field shows up as a mismatch. A new setting
// needs its name here and the expected counts of eleven raised.
const char* kAllKeys[] = {"enabled",    "hotkey",    "maxItems",  "maxAgeDays",         "captureImages", "captureFiles",
                          "maxImageMB", "maxTextKB", "autoPaste", "plainTextByDefault", "ignoredBundles"};

support::JSONObject defaultObject() { return *support::encode(ClipboardSettings()).object(); }

// The default settings' JSON with one member's value replaced.
std::string withMember(const std::string& key, const std::string& jsonValue) {
    std::vector<support::JSONObject::Member> members;
    // Member order is kept, and a key that is not among the defaults changes nothing. The
    // replacement may be a bare value such as 1 or null, which allowFragments lets the parser
    // accept.
    for (const auto& [k, v] : defaultObject())
        members.emplace_back(k, k == key ? *support::parseJSON(jsonValue, {.allowFragments = true}) : v);
    return *support::writeJSON(support::JSONValue(support::JSONObject::fromMembers(std::move(members))));
}
} // namespace

TEST(ClipboardSettings, DefaultsEncodeAllElevenKeys) {
    ClipboardSettings s;
    auto json = support::encodeJSON(s);
    ASSERT_TRUE(json);
    // The search is on the written text, so it also fixes the order of the two nested members and
    // the absence of spaces.
    EXPECT_NE(json->find("\"hotkey\":{\"keyCode\":9,\"modifiers\":4352}"), std::string::npos) << *json;
    EXPECT_NE(json->find("\"maxItems\":1000"), std::string::npos);
    EXPECT_NE(json->find("\"maxTextKB\":1024"), std::string::npos);
    // Size and names together rule out a stray member: eleven distinct names found among eleven
    // members leave no room for another.
    EXPECT_EQ(defaultObject().size(), 11u);
    for (const char* key : kAllKeys) EXPECT_TRUE(defaultObject().find(key)) << key;

    ASSERT_EQ(ClipboardSettings::defaultIgnored().size(), 11u);
    EXPECT_EQ(ClipboardSettings::defaultIgnored().front(), "com.1password.1password");
    EXPECT_EQ(ClipboardSettings::defaultIgnored().back(), "in.sinew.Enpass-Desktop");
    EXPECT_EQ(s.ignoredBundles, ClipboardSettings::defaultIgnored());

    auto back = support::decodeJSON<ClipboardSettings>(*json);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(ClipboardSettings, EveryKeyIsRequiredAndTyped) {
    for (const char* key : kAllKeys) {
        auto o = defaultObject();
        std::vector<support::JSONObject::Member> members;
        for (const auto& [k, v] : o)
            if (k != key) members.emplace_back(k, v);
        auto missing = support::decode<ClipboardSettings>(
            support::JSONValue(support::JSONObject::fromMembers(std::move(members))));
        EXPECT_FALSE(missing) << "missing " << key;
    }
    struct Case {
        const char* key;
        const char* value;
    };
    // Each value breaks one rule: a number for a flag, text for a number, a fraction for a whole
    // number, a hot key without its modifiers, a list with one element of the wrong type, null for
    // a flag, and a flag for a number.
    for (auto [key, value] :
         {Case{"enabled", "1"}, Case{"maxItems", "\"5\""}, Case{"maxAgeDays", "2.5"}, Case{"hotkey", "{\"keyCode\":9}"},
          Case{"ignoredBundles", "[\"a\",2]"}, Case{"autoPaste", "null"}, Case{"maxImageMB", "true"}}) {
        EXPECT_FALSE(support::decodeJSON<ClipboardSettings>(withMember(key, value))) << key << "=" << value;
    }
    // Keys outside the eleven are ignored.
    auto o = defaultObject();
    std::vector<support::JSONObject::Member> members(o.begin(), o.end());
    members.emplace_back("futureKey", support::JSONValue(true));
    EXPECT_TRUE(
        support::decode<ClipboardSettings>(support::JSONValue(support::JSONObject::fromMembers(std::move(members)))));
}

TEST(ClipboardSettings, EqualityComparesIgnoredBundlesInOrder) {
    ClipboardSettings a, b;
    a.ignoredBundles = {"x", "y"};
    b.ignoredBundles = {"y", "x"};
    EXPECT_NE(a, b);
    b.ignoredBundles = {"x", "y"};
    EXPECT_EQ(a, b);
    // The two lists are equal again here, so the added modifier alone makes the difference.
    b.hotkey.modifiers |= shortcuts::Shortcut::shift;
    EXPECT_NE(a, b);
    a.ignoredBundles.clear(); // may be empty
    auto json = support::encodeJSON(a);
    // An empty list comes back empty; the default bundles are not filled in for it.
    EXPECT_EQ(support::decodeJSON<ClipboardSettings>(*json)->ignoredBundles, std::vector<std::string>{});
}

TEST(ClipboardSettings, ByteLimitsSaturateInsteadOfOverflowing) {
    ClipboardSettings s;
    EXPECT_EQ(s.maxTextBytes(), 1024 * 1024);
    EXPECT_EQ(s.maxImageBytes(), 20 * 1048576);
    // Half the maximum times 1024 no longer fits in 64 bits, so the product is held at the
    // maximum. A quarter of the minimum, further down, is held at the minimum in the same way.
    s.maxTextKB = std::numeric_limits<std::int64_t>::max() / 2;
    s.maxImageMB = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(s.maxTextBytes(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(s.maxImageBytes(), std::numeric_limits<std::int64_t>::max());
    s.maxTextKB = std::numeric_limits<std::int64_t>::min() / 4;
    EXPECT_EQ(s.maxTextBytes(), std::numeric_limits<std::int64_t>::min());
}

TEST(ClipboardSettings, AFileLackingAKeyIsSetAsideAndDefaultsUsed) {
    testsupport::TempFolder dir;
    auto file = dir / "clipboard.json";
    ClipboardSettings custom;
    // Both values differ from the defaults, so a load that kept the readable members would not
    // equal ClipboardSettings() below.
    custom.maxItems = 5;
    custom.hotkey = shortcuts::Shortcut(8, shortcuts::Shortcut::cmd);
    auto o = *support::encode(custom).object();
    std::vector<support::JSONObject::Member> members;
    for (const auto& [k, v] : o)
        if (k != "plainTextByDefault") members.emplace_back(k, v);
    const std::string bytes =
        *support::writeJSON(support::JSONValue(support::JSONObject::fromMembers(std::move(members))));
    testsupport::writeFile(file, bytes);

    quendalkit::JSONStore<ClipboardSettings> store(file);
    ClipboardSettings loaded = store.load(ClipboardSettings());
    EXPECT_EQ(loaded, ClipboardSettings()); // every setting, the hot key included
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(testsupport::readFile(dir / "clipboard.json.bad"), bytes);
}

TEST(ClipRecords, KindsAndFilters) {
    EXPECT_EQ(support::rawValue(ClipKind::files), "files");
    EXPECT_EQ(clipKind(std::string("image")), ClipKind::image);
    EXPECT_EQ(clipKind(std::string("Image")), ClipKind::text); // exact comparison
    EXPECT_EQ(clipKind(std::string("pdf")), ClipKind::text);
    // Text is the fallback both for an absent kind and for a name that matches none.
    EXPECT_EQ(clipKind(std::nullopt), ClipKind::text);
    std::vector<std::string> ids;
    for (auto f : allClipListFilters) ids.emplace_back(id(f));
    EXPECT_EQ(ids, (std::vector<std::string>{"All", "Text", "Images", "Files", "Pinned"}));
}
