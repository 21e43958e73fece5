/*
 * Checks how setup progress is saved and read back, including from damaged or older files. Reading
 * is tolerant field by field: a value that does not fit falls back on its own and leaves the
 * others as they were. The tests start from one well-filled progress, spoil or remove a single key
 * of its JSON and compare the whole result. The last test goes through the store, where content
 * that is not an object is moved aside and the caller's default is returned.
 */
#include "QuendalKit/JSONStore.h"
#include "QuendalKit/Onboarding/SetupProgress.h"

#include "../TempFolder.h"

#include <gtest/gtest.h>

using namespace quendalkit;
using support::Date;

namespace {

// A failed decode is recorded with its text, and a progress at the gear step is returned in its
// place, so the caller's comparison can still run without reading an empty result.
SetupProgress read(const std::string& json) {
    auto p = support::decodeJSON<SetupProgress>(json);
    EXPECT_TRUE(p) << json;
    return p ? *p : SetupProgress(SetupStep::gear);
}

// Each field set here differs from its value in a fresh progress. A field lost in writing or
// reading therefore breaks equality, and a row that expects a field to be cleared has something to
// clear.
SetupProgress full() {
    SetupProgress p(SetupStep::taste);
    p.scan = GearScan{{"Mac15,6", true, "15.5"},
                      {{"Strandvik 27Q", 2560, 1440, false, true}},
                      {{"usb-1", "USB Headset", "usb", true, true}},
                      {"MX Keys"}};
    p.accepted = {"eq", "windows-halves"};
    p.recipeName = "Desk 2";
    p.selected = {Feature::windows, Feature::audio};
    p.skipped = {Permission::camera};
    p.askingAgain = Permission::systemAudio;
    PermissionFlow flow(Permission::inputMonitoring, true, true);
    flow.begin();
    // Set so that the key is written; a later test clears it and checks that the key goes too.
    flow.returnPage = "permissions";
    p.permissionFlow = flow;
    p.grantedByTest = {Permission::paste};
    p.resetAttempts = {{Permission::camera, 2}, {Permission::accessibility, 1}};
    p.parked = {{Feature::audio, {TasteResult::notWorking, {Permission::systemAudio}, "Off."}}};
    p.findings = {{Feature::windows, {TasteResult::works, {}, "Moved."}},
                  {Feature::audio, {TasteResult::needsCheck, {}, ""}}};
    p.build = "42";
    // Has a fraction, so cutting the date to whole seconds would show. A half is exact in binary,
    // so the round trip can be compared for equality.
    p.updateOKUntil = Date{790000000.5};
    p.updateCheckIncomplete = true;
    p.renewal = {Feature::audio};
    p.renewalStarted = true;
    p.renewedGrants = {Permission::systemAudio};
    p.waitingFiles = {"/Users/ana/Downloads/Desk.norvane-setup", "/tmp/b.norvane-setup"};
    return p;
}

} // namespace

// Tolerant reads: each row changes one field of an otherwise complete file and says what that
// field reads as; every other field keeps the value the full file holds.
TEST(OnboardingFile, EachFieldReadsOnItsOwn) {
    const SetupProgress base = full();
    auto tree = support::encode(base);

    struct Row {
        const char* what;
        const char* key;
        const char* json; // the value put under the key; nullptr removes the key
        // Turns a copy of the full progress into what the changed file must read as.
        std::function<void(SetupProgress&)> expect;
    };
    // A step that is unknown, of the wrong type or missing reads as complete, not as the first
    // step; 2.0 still counts as the whole number 2, the recipe step. In sets and lists one bad
    // element empties the whole field rather than being dropped alone.
    const std::vector<Row> rows = {
        {"step 9", "step", "9", [](SetupProgress& p) { p.step = SetupStep::complete; }},
        {"step text", "step", "\"x\"", [](SetupProgress& p) { p.step = SetupStep::complete; }},
        {"step 2.0", "step", "2.0", [](SetupProgress& p) { p.step = SetupStep::recipe; }},
        {"no step", "step", nullptr, [](SetupProgress& p) { p.step = SetupStep::complete; }},
        {"unknown name in a set", "skipped", "[\"camera\",\"bluetooth\"]", [](SetupProgress& p) { p.skipped.clear(); }},
        {"wrong element in accepted", "accepted", "[\"eq\",3]", [](SetupProgress& p) { p.accepted.clear(); }},
        {"odd pair array", "resetAttempts", "[\"camera\",1,\"microphone\"]",
         [](SetupProgress& p) { p.resetAttempts.clear(); }},
        {"duplicate pair: later wins", "resetAttempts", "[\"camera\",1,\"camera\",2]",
         [](SetupProgress& p) {
             // Pairs are stored flat, key then value, so this array holds camera twice, with 1 and
             // then 2; the later count stands. The row before has three elements, which leaves a
             // key without a value and empties the field.
             p.resetAttempts = {{Permission::camera, 2}};
         }},
        {"pair value not an object", "parked", "[\"audio\",\"off\"]", [](SetupProgress& p) { p.parked.clear(); }},
        {"finding with an unknown result", "parked", "[\"audio\",{\"result\":\"broken\",\"grants\":[\"nope\"]}]",
         [](SetupProgress& p) {
             // Within a finding the reading is tolerant too: the entry stays, with the unknown
             // result read as needsCheck, the unknown grant dropped and the missing detail as
             // empty text.
             p.parked = {{Feature::audio, {TasteResult::needsCheck, {}, ""}}};
         }},
        {"flow at stage done", "permissionFlow",
         "{\"permission\":\"camera\",\"repair\":false,\"tracksSetup\":true,\"stage\":\"done\",\"suspended\":false}",
         [](SetupProgress& p) { p.permissionFlow.reset(); }},
        {"flow without suspended", "permissionFlow",
         "{\"permission\":\"camera\",\"repair\":false,\"tracksSetup\":true,\"stage\":\"waiting\"}",
         [](SetupProgress& p) { p.permissionFlow.reset(); }},
        {"flow with null returnPage and extra keys", "permissionFlow",
         "{\"permission\":\"camera\",\"repair\":false,\"tracksSetup\":true,\"stage\":\"waiting\",\"suspended\":true,"
         "\"returnPage\":null,\"x\":1}",
         [](SetupProgress& p) {
             // begin and then wait bring a new flow to the waiting stage named in the JSON. A null
             // returnPage counts as none and the extra key is ignored, whereas the row before
             // loses its whole flow for want of `suspended`.
             PermissionFlow f(Permission::camera, false, true);
             f.begin();
             f.wait();
             f.suspended = true;
             p.permissionFlow = f;
         }},
        {"unknown askingAgain", "askingAgain", "\"bluetooth\"", [](SetupProgress& p) { p.askingAgain.reset(); }},
        {"boolean as number", "renewalStarted", "1", [](SetupProgress& p) { p.renewalStarted = false; }},
        {"date as text", "updateOKUntil", "\"tomorrow\"", [](SetupProgress& p) { p.updateOKUntil.reset(); }},
        {"null build", "build", "null", [](SetupProgress& p) { p.build.reset(); }},
        {"no waiting files (an older file)", "waitingFiles", nullptr, [](SetupProgress& p) { p.waitingFiles.clear(); }},
        {"waiting file not text", "waitingFiles", "[\"/tmp/a.norvane-setup\",3]",
         [](SetupProgress& p) { p.waitingFiles.clear(); }},
        {"scan missing a key", "scan", "{\"mac\":{\"model\":\"M\",\"appleSilicon\":true,\"os\":\"15\"}}",
         [](SetupProgress& p) { p.scan.reset(); }},
    };
    for (const Row& r : rows) {
        // A copy for each row, so that a change made for one cannot reach the next.
        support::JSONValue t = tree;
        std::vector<support::JSONObject::Member> members;
        // Takes over each member but the row's own; the new value then goes in at the end, so
        // reading must not depend on the order of keys.
        for (const auto& [k, v] : *t.object())
            if (k != r.key) members.emplace_back(k, v);
        // A null pointer leaves the key out, while the text "null" puts a JSON null under it. Most
        // rows' values are not objects, and bare ones such as 9 need allowFragments to parse.
        if (r.json) members.emplace_back(r.key, *support::parseJSON(r.json, {.allowFragments = true}));
        const auto bytes =
            *support::writeJSON(support::JSONValue(support::JSONObject::fromMembers(std::move(members))));
        // Starting from the full progress makes the comparison cover the untouched fields as well
        // as the changed one.
        SetupProgress expected = base;
        r.expect(expected);
        EXPECT_EQ(read(bytes), expected) << r.what;
    }
    // An empty object is a completed setup with every other field at its default.
    EXPECT_EQ(read("{}"), SetupProgress(SetupStep::complete));
}

// A fresh progress writes every non-optional key, empty and false, and none of the optional ones.
TEST(OnboardingFile, FreshProgressKeysAndRoundTrip) {
    const auto bytes = *support::encodeJSON(SetupProgress(SetupStep::gear));
    EXPECT_EQ(bytes, "{\"accepted\":[],\"findings\":[],\"grantedByTest\":[],\"parked\":[],\"renewal\":[],"
                     "\"renewalStarted\":false,\"renewedGrants\":[],\"resetAttempts\":[],\"selected\":[],"
                     "\"skipped\":[],\"step\":1,\"updateCheckIncomplete\":false}");
    EXPECT_EQ(read(bytes), SetupProgress(SetupStep::gear));

    const SetupProgress p = full();
    const auto written = *support::encodeJSON(p);
    EXPECT_EQ(read(written), p);
    // Writing what was just read must give the same bytes, so loading and saving without a change
    // leaves the content as it was.
    EXPECT_EQ(*support::encodeJSON(read(written)), written);
    // Pairs alternate key and value; a flow without a return page leaves the key out.
    EXPECT_NE(
        written.find(
            "\"parked\":[\"audio\",{\"detail\":\"Off.\",\"grants\":[\"systemAudio\"],\"result\":\"notWorking\"}]"),
        std::string::npos);
    // Works on a copy, and encodes the flow alone below, so the search sees only the flow's own
    // keys.
    SetupProgress noPage = p;
    noPage.permissionFlow->returnPage.reset();
    EXPECT_EQ(support::encodeJSON(*noPage.permissionFlow)->find("returnPage"), std::string::npos);
    EXPECT_EQ(*support::encodeJSON(PermissionFlow(Permission::inputMonitoring, false, true)),
              "{\"permission\":\"inputMonitoring\",\"repair\":false,\"stage\":\"prepare\",\"suspended\":false,"
              "\"tracksSetup\":true}");
}

// Through the store: a file that is not an object is set aside as .bad and the default used.
TEST(OnboardingFile, NonObjectFileIsSetAside) {
    TempFolder dir;
    JSONStore<SetupProgress> store(dir / "onboarding.json");
    // There is no file yet, so the default passed in comes back.
    EXPECT_EQ(store.load(SetupProgress(SetupStep::gear)), SetupProgress(SetupStep::gear));
    ASSERT_TRUE(store.save(full()));
    EXPECT_EQ(store.load(SetupProgress(SetupStep::gear)), full());
    // An array, a string and a number are valid JSON of the wrong kind, and the last text is cut
    // short; the store treats them alike. The default is now the recipe step, which neither the
    // earlier default nor the saved progress has, so the result cannot be either of those.
    for (const char* bad : {"[1,2]", "\"complete\"", "6", "{\"step\":"}) {
        dir.write("onboarding.json", bad);
        EXPECT_EQ(store.load(SetupProgress(SetupStep::recipe)), SetupProgress(SetupStep::recipe)) << bad;
        // The file is moved, not copied: the next load would otherwise meet the same bad content.
        EXPECT_FALSE(std::filesystem::exists(dir / "onboarding.json")) << bad;
    }
    // The first bad file gets the plain name and later ones a number, so none overwrites another:
    // after four rounds the first text is still in .bad and the fourth is in .bad-4.
    EXPECT_EQ(dir.read("onboarding.json.bad"), "[1,2]");
    EXPECT_EQ(dir.read("onboarding.json.bad-4"), "{\"step\":");
}
