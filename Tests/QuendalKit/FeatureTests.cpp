/*
 * Pins the catalogue of features and permissions: their raw names, texts, order, settings pages
 * and the version at which a requirement begins. The expected rows are matched to the catalogue
 * arrays by index, so moving an entry fails a test just as changing its text does. Raw names are
 * checked in both directions, and again through JSON, where only an exact spelling may decode. A
 * new feature or permission needs a row at the same position as in its array.
 */
#include "QuendalKit/Feature.h"
#include "QuendalKit/Permission.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using P = Permission;
using platform::system::OSVersion;

namespace {
// One expected catalogue entry; its place in the table is part of the expectation.
struct FeatureRow {
    const char* raw;
    const char* shortTitle;
    const char* title;
    const char* symbol;
    const char* summary;
    // What the feature needs on macOS 15.4, the version the loop passes in. For the clipboard the
    // list would be empty on 15.3.
    std::vector<Permission> requires154;
};

struct PermissionRow {
    const char* raw;
    const char* title;
    const char* why;
    // The part after the privacy prefix, or null for an entry whose page is the Sound settings
    // instead.
    const char* url;
    // Empty where the permission has no service name to reset, as for paste and the microphone
    // driver.
    std::optional<std::string_view> reset;
};
} // namespace

TEST(Feature, CatalogueTextsAndOrder) {
    const FeatureRow rows[] = {
        {"display",
         "External displays",
         "External displays",
         "display",
         "Brightness, contrast and color for external monitors over DDC/CI, presets, and camera matching against the "
         "MacBook screen.",
         {P::camera}},
        {"windows",
         "Windows",
         "Windows",
         "rectangle.split.2x2",
         "Snap, tile and move windows across displays.",
         {P::accessibility}},
        {"clipboard",
         "Clipboard",
         "Clipboard",
         "doc.on.clipboard",
         "Searchable history with pins, snippets and plain-text paste.",
         {P::paste}},
        {"remap",
         "Keys and mouse",
         "Keys and mouse",
         "keyboard",
         "Remap keys and mouse buttons, layers, per-app rules.",
         {P::accessibility, P::inputMonitoring}},
        {"audio",
         "Audio",
         "Audio EQ and routing",
         "slider.vertical.3",
         "System EQ per output device, input pinning, Bluetooth keep-alive.",
         {P::systemAudio}},
        {"microphone",
         "Microphone",
         "Microphone",
         "mic",
         "Keep your microphone as the input everywhere, with effects.",
         {P::microphone, P::micDriver}},
    };
    // Stops the test on a length mismatch, because the loop below indexes both tables with the
    // same i.
    ASSERT_EQ(allFeatures.size(), std::size(rows));
    for (std::size_t i = 0; i < allFeatures.size(); ++i) {
        const Feature f = allFeatures[i];
        const auto& row = rows[i];
        EXPECT_EQ(id(f), row.raw);
        // The way back from the raw name, so that a stored name finds the same feature again.
        EXPECT_EQ(featureFromRawValue(row.raw), f);
        EXPECT_EQ(shortTitle(f), row.shortTitle);
        EXPECT_EQ(title(f), row.title);
        EXPECT_EQ(symbol(f), row.symbol);
        EXPECT_EQ(summary(f), row.summary);
        EXPECT_EQ(requiredPermissions(f, {15, 4, 0}), row.requires154) << row.raw;
        EXPECT_TRUE(isBuilt(f));
    }
}

// The version is compared as a whole, major part first: 14.7 stays below the limit although 7 is
// more than 4, and 26.0 is above it although 0 is less than 4. The patch number does not lift
// 15.3.9 over 15.4.
TEST(Feature, ClipboardNeedsThePasteGrantFromMacOS154On) {
    EXPECT_EQ(requiredPermissions(Feature::clipboard, {15, 3, 0}), std::vector<Permission>{});
    EXPECT_EQ(requiredPermissions(Feature::clipboard, {15, 3, 9}), std::vector<Permission>{});
    EXPECT_EQ(requiredPermissions(Feature::clipboard, {14, 7, 0}), std::vector<Permission>{});
    EXPECT_EQ(requiredPermissions(Feature::clipboard, {15, 4, 0}), std::vector{P::paste});
    EXPECT_EQ(requiredPermissions(Feature::clipboard, {26, 0, 0}), std::vector{P::paste});
}

TEST(Feature, OnlyExactRawValuesDecode) {
    // A bare text is not an object or array at the top level, hence allowFragments. The rejected
    // inputs cover case, a trailing space, an empty text, an unknown name and values that are not
    // texts.
    EXPECT_EQ(support::decodeJSON<Feature>("\"display\"", {.allowFragments = true}).value(), Feature::display);
    for (const char* bad : {"\"Display\"", "\"display \"", "\"\"", "\"teleport\"", "1", "null"})
        EXPECT_FALSE(support::decodeJSON<Feature>(bad, {.allowFragments = true})) << bad;
    EXPECT_FALSE(featureFromRawValue("Display"));
    // A list keeps the order it was given in; remap stays before audio although the catalogue and
    // the alphabet agree on neither putting it there by rule.
    EXPECT_EQ(support::encodeJSON(std::vector{Feature::remap, Feature::audio}).value(), R"(["remap","audio"])");
    EXPECT_FALSE(permissionFromRawValue("InputMonitoring"));
    EXPECT_EQ(support::decodeJSON<Permission>("\"micDriver\"", {.allowFragments = true}).value(), P::micDriver);
}

TEST(Permission, CatalogueTextsOrderAndSettingsPages) {
    const std::string privacy = "x-apple.systempreferences:com.apple.preference.security?";
    const PermissionRow rows[] = {
        {"accessibility", "Accessibility", "Move and resize windows, and remap keys and mouse buttons.",
         "Privacy_Accessibility", "Accessibility"},
        {"inputMonitoring", "Input Monitoring", "See keyboard and mouse input so remaps can apply.",
         "Privacy_ListenEvent", "ListenEvent"},
        {"camera", "Camera", "Match the two displays by looking at both with a camera. Frames are never saved.",
         "Privacy_Camera", "Camera"},
        {"microphone", "Microphone", "Process and route the microphone.", "Privacy_Microphone", "Microphone"},
        {"systemAudio", "System Audio Recording",
         "Pass what your apps play through the equalizer. Audio is not recorded.", "Privacy_AudioCapture",
         "AudioCapture"},
        {"paste", "Paste from Other Apps", "Read copied items in the background so they appear in clipboard history.",
         "Privacy_Pasteboard", std::nullopt},
        {"micDriver", "Norvane Mic driver",
         "Send your processed microphone to other apps. Installing it needs your Mac password.", nullptr, std::nullopt},
    };
    // As with the features, equal lengths are required before the rows are read by index.
    ASSERT_EQ(allPermissions.size(), std::size(rows));
    for (std::size_t i = 0; i < allPermissions.size(); ++i) {
        const Permission p = allPermissions[i];
        const auto& row = rows[i];
        EXPECT_EQ(id(p), row.raw);
        EXPECT_EQ(permissionFromRawValue(row.raw), p);
        EXPECT_EQ(title(p), row.title);
        EXPECT_EQ(why(p), row.why);
        // With a url part the two pieces are joined, so camera gives the prefix followed by
        // Privacy_Camera.
        EXPECT_EQ(settingsURL(p),
                  row.url ? privacy + row.url : "x-apple.systempreferences:com.apple.Sound-Settings.extension");
        EXPECT_EQ(resetService(p), row.reset) << row.raw;
    }
    // Written out in full once, so the expected address does not depend on the joining done in the
    // loop.
    EXPECT_EQ(settingsURL(P::accessibility),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
}

TEST(Permission, SetupOrderPutsCameraLast) {
    // The order for setup is a list of its own. In the catalogue the camera stands third, at index
    // 2, so neither order can be derived from the other.
    const std::array<Permission, 7> expected{P::accessibility, P::inputMonitoring, P::systemAudio, P::paste,
                                             P::microphone,    P::micDriver,       P::camera};
    EXPECT_EQ(permissionSetupOrder, expected);
    EXPECT_EQ(allPermissions[2], P::camera);
    // PermissionStatus keeps its case order.
    EXPECT_LT(PermissionStatus::granted, PermissionStatus::denied);
    EXPECT_LT(PermissionStatus::notDetermined, PermissionStatus::unknown);
}
