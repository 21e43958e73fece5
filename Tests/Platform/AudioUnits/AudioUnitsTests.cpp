/*
 * Checks property list reading and writing, the demo effects under the render engine, and
 * component lookup. Lists are written from a tree, in places altered as raw bytes, and read back.
 * The effect test sends a signal from an input callback through a delay that must be attached,
 * connected and started before rendering succeeds. Component loading reports through a callback,
 * which a helper turns into a plain pair to compare.
 */
#include "Platform/AudioUnits/ComponentRegistry.h"
#include "Platform/AudioUnits/DemoEffects.h"
#include "Platform/AudioUnits/PropertyList.h"
#include "Platform/AudioUnits/RenderEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace platform::audiounits;

TEST(PropertyList, EveryKindRoundTripsInBinaryAndXMLForm) {
    // The round trip holds only if integers keep more than 32 bits (1 << 40), the XML text has
    // enough digits to give back the same double for 0.1, and data may begin with a NUL, which the
    // explicit length 3 preserves.
    PlistValue tree = PlistDictionary{
        {"bool", PlistValue(true)},
        {"int", PlistValue(std::int64_t{1} << 40)},
        {"negative", PlistValue(-7)},
        {"real", PlistValue(0.1)},
        {"text", PlistValue("grüße")},
        {"data", PlistValue(PlistData{std::string("\0\1\2", 3)})},
        {"list", PlistValue(PlistArray{PlistValue(1), PlistValue("two"), PlistValue(PlistDictionary{})})},
    };
    auto binary = writeBinaryPlist(tree);
    ASSERT_TRUE(binary);
    EXPECT_TRUE(binary->starts_with("bplist00"));
    EXPECT_EQ(readPlist(*binary), tree);
    auto xml = writeXMLPlist(tree);
    ASSERT_TRUE(xml);
    EXPECT_EQ(readPlist(*xml), tree);
    EXPECT_FALSE(writeBinaryPlist(PlistValue(std::nan(""))));
}

TEST(PropertyList, OutsideInputIsBoundedInSizeDepthAndValues) {
    PlistValue deep = PlistArray{};
    // Each pass wraps the previous array, so 20 passes around the empty one give 21 levels:
    // accepted by default, refused at a depth limit of 10.
    for (int i = 0; i < 20; ++i) deep = PlistArray{deep};
    auto bytes = *writeBinaryPlist(deep);
    EXPECT_TRUE(readPlist(bytes));
    EXPECT_FALSE(readPlist(bytes, {.maxDepth = 10}));
    EXPECT_FALSE(readPlist(*writeXMLPlist(deep), {.maxDepth = 10}));
    EXPECT_FALSE(readPlist(bytes, {.maxBytes = bytes.size() - 1}));

    PlistArray wide(50, PlistValue(1));
    EXPECT_FALSE(readPlist(*writeBinaryPlist(PlistValue(wide)), {.maxValues = 20}));

    // An array that holds itself: refused, not followed for ever.
    std::string cyclic = "bplist00";
    cyclic += char(0xA1);
    cyclic += char(0); // one reference, to object 0: itself
    const std::size_t table = cyclic.size();
    cyclic += char(8); // object 0 at offset 8
    // The trailer's bytes 6 and 7 set one-byte offsets and one-byte references. The big-endian
    // numbers ending at bytes 15 and 31 are the object count and the offset table's position, here
    // 8 + 2 = 10. The top object's index stays 0, which is the array itself.
    std::string trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = 1; // one object
    trailer[31] = char(table);
    cyclic += trailer;
    EXPECT_FALSE(readPlist(cyclic));

    for (std::string bad :
         {std::string(), std::string("bplist00"), std::string("bplist00") + std::string(64, 'x'),
          std::string("<plist><dict><!-- </dict> --></dict></plist>"),
          std::string("<!DOCTYPE p [<!ENTITY a \"aaaa\">]><plist><string>&a;</string></plist>"), std::string("{}")})
        EXPECT_FALSE(readPlist(bad)) << bad;
}

// The property-list library stops the process on a key or string holding a NUL: such a list
// is refused before the library reads it, in either form, and the same list without the NUL reads.
TEST(PropertyList, AKeyOrStringHoldingANulIsRefusedInBothForms) {
    using namespace std::string_literals;
    const PlistValue keyed = PlistDictionary{{"kaXb", PlistValue(1)}};
    const PlistValue texted = PlistDictionary{{"k", PlistValue("vaXb")}};
    const PlistValue wide = PlistDictionary{{"k", PlistValue("véXb")}}; // written as UTF-16
    for (const auto* tree : {&keyed, &texted, &wide}) {
        // X is overwritten in the written bytes, not in the tree, so lengths and offsets stay
        // right and the NUL is the only difference from the list just read.
        for (auto bytes : {*writeXMLPlist(*tree), *writeBinaryPlist(*tree)}) {
            ASSERT_TRUE(readPlist(bytes)) << bytes;
            const bool utf16 = tree == &wide && bytes.starts_with("bplist00");
            // Big-endian UTF-16 stores X as a zero byte and then the letter. The match starts at
            // the zero byte, so found + 1 is the byte to clear.
            const auto found = utf16 ? bytes.find("\0X"s) : bytes.find('X');
            ASSERT_NE(found, std::string::npos) << bytes;
            bytes[utf16 ? found + 1 : found] = '\0';
            EXPECT_FALSE(readPlist(bytes)) << bytes;
        }
    }
    // A NUL anywhere else in an XML list, and a data value holding NULs, which is fine.
    EXPECT_FALSE(readPlist("<plist><dict></dict>\0</plist>"s));
    EXPECT_TRUE(readPlist(*writeXMLPlist(PlistValue(PlistData{"\0\0"s}))));
}

TEST(DemoEffects, ParametersStatesAndProcessing) {
    auto gain = demo::makeGain();
    gain->setParameter(demo::gainParam::gainDB, 100);
    EXPECT_EQ(gain->parameter(demo::gainParam::gainDB), 24) << "limited to its range";
    // NaN is ignored, not limited: the 24 from the call before stays.
    gain->setParameter(demo::gainParam::gainDB, std::nanf(""));
    EXPECT_EQ(gain->parameter(demo::gainParam::gainDB), 24);
    gain->setParameter(demo::gainParam::gainDB, -6);

    auto state = gain->fullState();
    ASSERT_TRUE(state);
    auto copy = demo::makeGain();
    EXPECT_TRUE(copy->setFullState(*state));
    EXPECT_EQ(copy->parameter(demo::gainParam::gainDB), -6);
    // A state of another component is refused.
    EXPECT_FALSE(demo::makeDelay()->setFullState(*state));

    // The delay, at 10 ms and fully wet without feedback, delays by 480 frames at 48 kHz.
    auto delay = demo::makeDelay();
    delay->setParameter(demo::delayParam::timeMs, 10);
    delay->setParameter(demo::delayParam::feedback, 0);
    delay->setParameter(demo::delayParam::mix, 1);
    RenderEngine engine;
    ASSERT_FALSE(engine.enableManualRendering(*RenderEngine::stereoFormat(48000), 4096));
    std::vector<float> inL(1024), inR(1024), outL(1024), outR(1024);
    // The impulses differ in frame and sign, so swapped channels would show. They leave the delay
    // at 3 + 480 = 483 and 5 + 480 = 485.
    inL[3] = 1, inR[5] = -1;
    struct Ctx {
        float *l, *r;
    } ctx{inL.data(), inR.data()};
    // The provider hands out the vectors' own storage through ctx, so both must outlive the render
    // calls.
    engine.setInputProvider(
        [](void* c, std::uint32_t, const float** l, const float** r) {
            *l = static_cast<Ctx*>(c)->l, *r = static_cast<Ctx*>(c)->r;
            return true;
        },
        &ctx);
    ASSERT_FALSE(engine.attach(delay));
    RenderEngine other;
    EXPECT_TRUE(other.attach(delay)) << "a node is attached to one engine at a time";
    ASSERT_FALSE(engine.connectChain({delay}));
    EXPECT_EQ(engine.render(1024, outL.data(), outR.data()), RenderStatus::cannotDoInCurrentContext) << "not started";
    ASSERT_FALSE(engine.start());
    ASSERT_EQ(engine.render(1024, outL.data(), outR.data()), RenderStatus::success);
    EXPECT_EQ(outL[483], 1.0f);
    EXPECT_EQ(outR[485], -1.0f);
    EXPECT_EQ(outL[3], 0.0f);
    // 5000 frames exceed the 4096 set for manual rendering.
    EXPECT_EQ(engine.render(5000, outL.data(), outR.data()), RenderStatus::cannotDoInCurrentContext);
}

TEST(ComponentRegistry, MatchesAndInstantiatesInAndOutOfProcess) {
    auto r = ComponentRegistry::demo();
    // A zero field matches anything: this query fixes only the first field, the next only the
    // third.
    EXPECT_EQ(r->components({demo::musicEffectType, 0, 0, 0, 0}).size(), 1u);
    EXPECT_EQ(r->components({0, 0, demo::brisk, 0, 0}).size(), 5u);
    // The locals are read as soon as instantiate returns, so the callback must have run by then.
    // Code 0 stands for no error.
    auto load = [&](std::uint32_t sub, bool inProcess) {
        std::shared_ptr<AudioUnit> unit;
        std::optional<PlatformError> error;
        r->instantiate({demo::effectType, sub, demo::brisk, 0, 0}, inProcess,
                       [&](std::shared_ptr<AudioUnit> u, std::optional<PlatformError> e) {
                           unit = std::move(u), error = std::move(e);
                       });
        return std::pair{unit != nullptr, error ? error->code : 0};
    };
    EXPECT_EQ(load(demo::inProcessOnly, false), (std::pair{false, std::int64_t{-10863}}));
    EXPECT_EQ(load(demo::inProcessOnly, true), (std::pair{true, std::int64_t{0}}));
    // The wrong process kind gives -3000 here, the same code as an unknown subtype, whereas the
    // opposite mismatch gives -10863.
    EXPECT_EQ(load(demo::outOfProcessOnly, true), (std::pair{false, std::int64_t{-3000}}));
    EXPECT_EQ(load(demo::outOfProcessOnly, false), (std::pair{true, std::int64_t{0}}));
    EXPECT_EQ(load(demo::fourCC("nope"), false), (std::pair{false, std::int64_t{-3000}}));
}
