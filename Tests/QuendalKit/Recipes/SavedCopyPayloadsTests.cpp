// The JSON form of the saved-copy payload records: every key required, others dropped.

#include "QuendalKit/Recipes/RecipeSurface.h"
#include "QuendalKit/Recipes/SavedCopyPayloads.h"

#include <gtest/gtest.h>

using namespace quendalkit;

namespace {

// A complete payload as an object whose keys a test can remove or retype. It carries one plug-in,
// so the list is not empty when it goes through the round trip.
support::JSONObject micObject() {
    MicPresetPayload mic;
    mic.gainDB = 4;
    mic.highPassEnabled = true;
    audiocore::PluginSlot deesser;
    deesser.name = "Deesser";
    deesser.type = audiocore::kEffectComponentType;
    mic.plugins.push_back(deesser);
    return *support::encode(mic).object();
}

// The text has to match what RecipeJSON::encode writes, because the first test compares the two
// byte for byte.
std::string text(const support::JSONObject& o) { return support::json::encoded(support::JSONValue(o), false); }

} // namespace

TEST(SavedCopyPayloads, EveryMicrophoneKeyIsRequiredAndOthersAreDropped) {
    auto full = micObject();
    ASSERT_TRUE(RecipeJSON::decode<MicPresetPayload>(Data(text(full))));
    for (const char* key : {"gainDB", "highPassEnabled", "highPassHz", "eq", "gate", "compressor", "plugins"}) {
        // Each round starts from the full object, so a failure can be put down to the one key
        // removed.
        auto missing = full;
        missing.erase(key);
        EXPECT_FALSE(RecipeJSON::decode<MicPresetPayload>(Data(text(missing)))) << key;
    }
    // The number 1 does not pass for true: a value of the wrong type fails like a missing key.
    auto mistyped = full;
    mistyped.set("highPassEnabled", support::JSONValue(1));
    EXPECT_FALSE(RecipeJSON::decode<MicPresetPayload>(Data(text(mistyped))));

    auto extra = full;
    extra.set("enabled", support::JSONValue(true));
    auto decoded = RecipeJSON::decode<MicPresetPayload>(Data(text(extra)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->gainDB, 4);
    auto again = RecipeJSON::encode(*decoded);
    EXPECT_EQ(again->bytes.find("\"enabled\":true,\"gainDB\""), std::string::npos);
    // The extra key is gone after one decode and encode, and the bytes equal those of the object
    // that never had it.
    EXPECT_EQ(*again, Data(text(full)));
}

TEST(SavedCopyPayloads, KeysAreWrittenSorted) {
    SystemSoundPreset sound;
    sound.mix.set("com.example.player", 0.5, false, "Player");
    auto bytes = RecipeJSON::encode(sound)->bytes;
    EXPECT_LT(bytes.find("\"mix\""), bytes.find("\"profile\""));
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with "mix".
    EXPECT_EQ(bytes.rfind("{\"mix\":", 0), 0u);

    OutputFXPayload fx;
    EXPECT_EQ(RecipeJSON::encode(fx)->bytes.rfind("{\"dynamics\":", 0), 0u);
    auto fxBack = RecipeJSON::decode<OutputFXPayload>(*RecipeJSON::encode(fx));
    EXPECT_EQ(fxBack, fx);

    RoutingPayload routing;
    routing.inputPin.enabled = true;
    routing.keepAlive["hdmi"].enabled = true;
    auto routingBytes = RecipeJSON::encode(routing)->bytes;
    EXPECT_EQ(routingBytes.rfind("{\"inputPin\":", 0), 0u);
    EXPECT_EQ(RecipeJSON::decode<RoutingPayload>(Data(routingBytes)), routing);
    // An object holding inputPin alone is refused: keepAlive, for one, has no default to fall back
    // on when it is absent.
    EXPECT_FALSE(
        RecipeJSON::decode<RoutingPayload>(Data(std::string(R"({"inputPin":{"enabled":true,"preferredUIDs":[]}})"))));
    EXPECT_FALSE(RecipeJSON::decode<OutputFXPayload>(Data(std::string(R"({"dynamics":{},"plugins":[3]})"))));
}
