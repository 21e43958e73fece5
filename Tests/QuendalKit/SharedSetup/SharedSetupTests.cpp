// The shared-setup document: its JSON form byte for byte (against a fixture and against
// Python's json module on generated documents), reading it back, and the walk over gear
// references that lists the relevant gear and renumbers it.

#include "QuendalKit/SharedSetup/SharedSetup.h"

#include "../TempFolder.h"
#include "SetupTrees.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

using namespace quendalkit;
using support::JSONObject;

namespace {

// The document is checked in both directions: what it writes, byte for byte, and which trees it
// reads. evening() builds a fresh sample on each call, so a test can change its copy and compare
// with an untouched one. Generated documents and a table of altered trees widen the reading side.
// The last test follows the numbers in settings that point into the gear list, drops the gear
// nothing needs and checks that the numbers still point to the same items.
SharedSetup evening() {
    return SharedSetup::make("Evening desk", "Night/Day curve ’n’ a calm monitor 🌙", {"audio", "display"},
                             {SharedGear("speaker", "Studio Monitor 5"), SharedGear("display", "Strandvik 27Q")},
                             SharedRequirements{{"Room Verb"}, std::nullopt, {"systemAudio"}},
                             {{"audio", tree(R"({"keepAwake": [{"gear": 0.0, "levelDb": -60.5}]})")},
                              {"display", tree(R"({"monitor": 1, "values": {"brightness": 70}})")}});
}

// getline drops the line ends, and a final newline adds no empty item, so a file of 60 ended lines
// gives 60.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

} // namespace

TEST(SharedSetup, BytesEqualTheFixture) {
    // Sorted keys, compact, "/" and non-ASCII as they are, 0.0 written as 0, minMacOS written
    // as null, and no typingLanguage key at all.
    const std::string expected = fixture("document.json");
    ASSERT_FALSE(expected.empty());
    // The fixture file ends with a newline that encoded() does not write.
    EXPECT_EQ(evening().encoded() + "\n", expected);
    auto back = SharedSetup::fromJSON(tree(expected));
    ASSERT_TRUE(back);
    // Holds although the sample has 0.0 and the text has 0, so the two compare equal as numbers.
    EXPECT_EQ(*back, evening());
    // A written null and a key that is not there both read as an empty optional.
    EXPECT_FALSE(back->requirements.minMacOS);
    EXPECT_FALSE(back->typingLanguage);
}

TEST(SharedSetup, TypingLanguageAndVersionAreWrittenWhenThere) {
    auto setup = evening();
    setup.typingLanguage = SharedTypingLanguage{"com.apple.keylayout.German", "German"};
    setup.requirements.minMacOS = "14.2";
    const std::string bytes = setup.encoded();
    EXPECT_NE(bytes.find(R"("minMacOS":"14.2")"), std::string::npos);
    // The match runs to the closing brace of the document, so this key must be the last, as
    // sorting puts it.
    EXPECT_TRUE(bytes.ends_with(R"("typingLanguage":{"id":"com.apple.keylayout.German","name":"German"}})")) << bytes;
    EXPECT_EQ(SharedSetup::fromJSON(tree(bytes)), setup);
    EXPECT_EQ(setup.json(), tree(bytes));
}

TEST(SharedSetup, BytesEqualPythonsJSONOnGeneratedDocuments) {
    // Written by Fixtures/make_generated_documents.py: documents as a reader meets them, and
    // the bytes json.dumps(sort_keys, compact, ensure_ascii off, whole numbers as ints) gives.
    const auto read = lines(fixture("generated-documents.in.jsonl"));
    const auto expected = lines(fixture("generated-documents.expected.jsonl"));
    // Without this an empty fixture would pass with no document checked; the next line keeps
    // expected[i] in range.
    ASSERT_EQ(read.size(), 60u);
    ASSERT_EQ(expected.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        auto setup = SharedSetup::fromJSON(tree(read[i]));
        ASSERT_TRUE(setup) << "line " << i + 1;
        EXPECT_EQ(setup->encoded(), expected[i]) << "line " << i + 1;
        EXPECT_EQ(support::json::encoded(setup->json(), false), expected[i]) << "line " << i + 1;
    }
}

TEST(SharedSetup, ReadingATree) {
    struct Case {
        std::string_view name;
        std::optional<JSONValue> replacement; // absent: the key removed
        std::string_view path;
        bool reads;
    };
    // Null and missing are separate rows: line refuses null, while minMacOS and typingLanguage
    // accept it. A missing minMacOS is read too, but plugins and permissions beside it must be
    // there. A settings part may be null, since its content is not judged here. formatVersion must
    // be a whole number, so 1.0 passes and 1.5 does not; 2 is read and kept, not refused.
    const Case cases[] = {
        {"minMacOS missing", std::nullopt, "requirements.minMacOS", true},
        {"minMacOS null", JSONValue(nullptr), "requirements.minMacOS", true},
        {"minMacOS a number", JSONValue(14), "requirements.minMacOS", false},
        {"permissions missing", std::nullopt, "requirements.permissions", false},
        {"plugins missing", std::nullopt, "requirements.plugins", false},
        {"gear missing", std::nullopt, "gear", false},
        {"settings missing", std::nullopt, "settings", false},
        {"title missing", std::nullopt, "title", false},
        {"line null", JSONValue(nullptr), "line", false},
        {"requirements missing", std::nullopt, "requirements", false},
        {"formatVersion missing", std::nullopt, "formatVersion", false},
        {"formatVersion 2 is kept", JSONValue(2), "formatVersion", true},
        {"formatVersion 1.0", JSONValue(1.0), "formatVersion", true},
        {"formatVersion 1.5", JSONValue(1.5), "formatVersion", false},
        {"formatVersion text", JSONValue("1"), "formatVersion", false},
        {"parts not texts", tree(R"(["display", 3])"), "parts", false},
        {"a gear item without model", tree(R"([{"role": "display"}])"), "gear", false},
        {"a settings part that is null", JSONValue(nullptr), "settings.display", true},
        {"typing language without name", tree(R"({"id": "com.apple.keylayout.US"})"), "typingLanguage", false},
        {"typing language null", JSONValue(nullptr), "typingLanguage", true},
    };
    for (const auto& c : cases) {
        auto setup = SharedSetup::fromJSON(soundSetupWith(c.path, c.replacement));
        EXPECT_EQ(setup.has_value(), c.reads) << c.name;
        if (setup && c.path == "formatVersion") {
            // For 1.0 the field must hold 1, for 2 it must hold 2. Rows that do not read never get
            // here.
            EXPECT_EQ(setup->formatVersion, c.replacement ? *c.replacement->integer() : 0) << c.name;
        }
    }
    EXPECT_FALSE(SharedSetup::fromJSON(tree("[]")));
    EXPECT_FALSE(SharedSetup::fromJSON(tree(R"("a setup")")));
    EXPECT_FALSE(SharedSetup::fromJSON(JSONValue(nullptr)));
}

TEST(SharedSetup, ANumberThatIsNotFiniteMakesNoTree) {
    auto setup = evening();
    setup.settings["audio"] = JSONValue(std::numeric_limits<double>::infinity());
    // JSON has no infinity: the whole tree becomes null and the text empty, with no partial
    // document.
    EXPECT_EQ(setup.json(), JSONValue(nullptr));
    EXPECT_EQ(setup.encoded(), "");
    auto root = evening().json();
    // Put in by hand, as JSON text has no way to write a NaN.
    root.object()->find("settings")->object()->set("audio", JSONValue(std::nan("")));
    EXPECT_FALSE(SharedSetup::fromJSON(root));
}

TEST(SharedSetup, GearFromADeviceSignatureKeepsRoleAndPublicModelOnly) {
    auto device = DeviceSignature::make(DeviceSignature::Kind::audioInput, "USB:Corvel:HS-40:0100", "Ann’s PodMic");
    SharedGear gear(device);
    // The key and the owner's possessive are left out; the kind audioInput gives the role.
    EXPECT_EQ(gear, SharedGear("microphone", "PodMic"));
    device.model = "Ann's  Desk Speaker";
    device.role = DeviceRole{"speaker"};
    // A role set on the device goes before its kind, still audioInput here. The straight
    // apostrophe and the double space are handled too.
    EXPECT_EQ(SharedGear(device), SharedGear("speaker", "Desk Speaker"));
}

namespace {

// Models run A, B, C by position, so two items of the same role still differ and keeping the wrong
// one is noticed.
std::vector<SharedGear> gearOf(std::initializer_list<std::string_view> roles) {
    std::vector<SharedGear> out;
    char model = 'A';
    for (auto r : roles) out.emplace_back(std::string(r), std::string(1, model++));
    return out;
}

SharedSetup withSettings(std::vector<SharedGear> gear, std::vector<std::string> parts, std::string_view settings) {
    std::map<std::string, JSONValue> map;
    // Named so that the object walked in the loop outlives it; settings must be a JSON object.
    const JSONValue parsed = tree(settings);
    for (const auto& [k, v] : *parsed.object()) map.emplace(k, v);
    return SharedSetup::make("T", "L", std::move(parts), std::move(gear), {}, std::move(map));
}

} // namespace

TEST(SharedSetup, GearReferencesAndNarrowing) {
    struct Case {
        std::string_view name;
        std::vector<SharedGear> gear;
        std::vector<std::string> parts;
        std::string_view settings;
        std::vector<std::size_t> relevant;
        std::string_view narrowedSettings;
    };
    // A number counts as a reference by its part and key: gear under audio, monitor under display,
    // source under microphone. It must be whole and inside the list, so with two items -1 and 2^53
    // stay as written. The new number is the item's place among those kept: for [2, 0] items 0 and
    // 2 stay, so 2 becomes 1 and 0 stays 0, in the order written. With the keys part, keyboards
    // and mice are kept without a reference; plural, capitals and a leading space do not matter.
    const Case cases[] = {
        {"only the display is referred to",
         gearOf({"speaker", "microphone", "display"}),
         {"display"},
         R"({"display": {"monitor": 2}})",
         {2},
         R"({"display": {"monitor": 0}})"},
        {"1.0 is a reference; 1.5, \"1\", true and null are not",
         gearOf({"speaker", "speaker", "speaker"}),
         {"audio"},
         R"({"audio": {"keepAwake": [{"gear": 1.0}], "a": {"gear": 1.5}, "b": {"gear": "1"}, "c": {"gear": true}, "d": {"gear": null}}})",
         {1},
         R"({"audio": {"keepAwake": [{"gear": 0}], "a": {"gear": 1.5}, "b": {"gear": "1"}, "c": {"gear": true}, "d": {"gear": null}}})"},
        {"keepInput [2, 0] becomes [1, 0]",
         gearOf({"microphone", "speaker", "microphone"}),
         {"audio"},
         R"({"audio": {"keepInput": {"gear": [2, 0]}}})",
         {0, 2},
         R"({"audio": {"keepInput": {"gear": [1, 0]}}})"},
        {"lists of lists are followed, objects are not entered",
         gearOf({"speaker", "speaker", "speaker"}),
         {"audio"},
         R"({"audio": {"gear": [[2], [[1]]], "x": {"gear": {"gear": 0}}}})",
         {1, 2},
         R"({"audio": {"gear": [[1], [[0]]], "x": {"gear": {"gear": 0}}}})"},
        {"gear under keys and source under audio are no references",
         gearOf({"speaker", "microphone"}),
         {"audio", "keys"},
         R"({"audio": {"source": 1}, "keys": {"gear": 0}, "microphone": {"gear": 0}})",
         {},
         R"({"audio": {"source": 1}, "keys": {"gear": 0}, "microphone": {"gear": 0}})"},
        {"7 of three items stays 7",
         gearOf({"display", "display", "display"}),
         {"display"},
         R"({"display": {"monitor": 7}})",
         {},
         R"({"display": {"monitor": 7}})"},
        {"-1 and 2^53 name nothing",
         gearOf({"display", "microphone"}),
         {"display", "microphone"},
         R"({"display": {"monitor": [-1, 9007199254740992, 9007199254740993, 1]}, "microphone": {"source": 1}})",
         {1},
         R"({"display": {"monitor": [-1, 9007199254740992, 9007199254740993, 0]}, "microphone": {"source": 0}})"},
        {"twice referred to, listed once, ascending",
         gearOf({"speaker", "speaker", "speaker"}),
         {"audio"},
         R"({"audio": {"speakerCurves": [{"gear": 2}, {"gear": 0}, {"gear": 2}]}})",
         {0, 2},
         R"({"audio": {"speakerCurves": [{"gear": 1}, {"gear": 0}, {"gear": 1}]}})"},
        {"keyboards and mice are kept with keys",
         gearOf({" Keyboards", "speaker", "mice", "Mouse", "tablet"}),
         {"keys"},
         R"({"keys": {}})",
         {0, 2, 3},
         R"({"keys": {}})"},
        {"keyboards and mice are not kept without keys",
         gearOf({"keyboard", "mouse"}),
         {"audio"},
         R"({"audio": {}})",
         {},
         R"({"audio": {}})"},
    };
    for (const auto& c : cases) {
        const auto setup = withSettings(c.gear, c.parts, c.settings);
        EXPECT_EQ(setup.relevantGearIndices(), c.relevant) << c.name;
        std::vector<SharedGear> kept;
        // c.relevant ascends, so the kept items stay in their first order and the place in this
        // list is the new number.
        for (auto i : c.relevant) kept.push_back(c.gear[i]);
        EXPECT_EQ(setup.relevantGear(), kept) << c.name;
        const auto narrowed = setup.narrowedGear();
        EXPECT_EQ(narrowed.gear, kept) << c.name;
        // Compares whole documents, so the title, line and parts must be untouched as well.
        EXPECT_EQ(narrowed, withSettings(kept, c.parts, c.narrowedSettings)) << c.name;
        // Narrowing again changes nothing more (unless keys brought in unreferenced items).
        EXPECT_EQ(narrowed.narrowedGear(), narrowed) << c.name;
    }
}
