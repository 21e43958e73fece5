// Parse and re-write speed of the JSON reader and writer on the two documents
// that matter most: a 64 KB recipe part (compact, sorted keys) and a 2 MB
// recipes.json of 200 recipes (pretty, sorted keys, parts as base64). Aim: the reader and
// writer several times faster than Python's json module and jq on the same documents
// (compare_json.sh), which is why the reader stands on simdjson.
//
// QUENDAL_BENCH_WRITE_FIXTURES=<folder> writes both documents there and exits,
// so other tools can time the same bytes (see compare_json.sh).

#include "Support/Base64.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace support;

namespace {

// A small deterministic generator: the documents are the same on every run.
struct Random {
    // Must start nonzero: shifting and xoring zero yields zero again, so a zero seed would make
    // each draw 0. From a nonzero state the three steps, each of them reversible, cannot reach
    // zero.
    std::uint64_t state;
    // One xorshift round: the state is both the generator's memory and its output. Each call moves
    // the shared sequence on by one, so adding, removing or reordering a draw in a builder changes
    // everything generated after it.
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    // Gives 0 to n - 1 by remainder. n must be positive, since n = 0 would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // True for draws below the percentage: 80 accepts 0 to 79, so 0 never holds and 100 always
    // does.
    bool chance(int percent) { return below(100) < percent; }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the 53rd. The
    // result lies in [0, 1) and cannot round up to 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
    // Takes the array by reference so that N is deduced from it; a plain pointer would not compile
    // here.
    template <class T, std::size_t N> const T& pick(const T (&items)[N]) { return items[below(static_cast<int>(N))]; }
    // Puts 32 random hex digits in groups of 8-4-4-4-12, 36 characters with the hyphens, each
    // hyphen going in before digit 8, 12, 16 or 20.
    std::string uuid() {
        std::string s;
        static const char* hex = "0123456789ABCDEF";
        for (int i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20) s.push_back('-');
            s.push_back(hex[below(16)]);
        }
        return s;
    }
    // A date as stored: seconds since 2001 with a sub-second part.
    double date() { return 700000000.0 + below(100000000) + unit(); }
};

// Builds an object from a braced list. Braced elements are evaluated left to right, so draws made
// in separate members happen in the order they are written. The list's elements are const, hence
// the values are not moved out of it.
JSONValue object(std::initializer_list<std::pair<const char*, JSONValue>> members) {
    JSONObject o;
    for (const auto& [k, v] : members) o.set(k, v);
    return JSONValue(std::move(o));
}

// Draws with replacement, so one string can appear several times. A count of 0 gives an empty
// array; for a larger count the pool must not be empty, because below(0) would divide by zero.
JSONValue strings(Random& r, int count, std::initializer_list<const char*> pool) {
    JSONArray a;
    std::vector<const char*> items(pool);
    for (int i = 0; i < count; ++i)
        a.emplace_back(items[static_cast<std::size_t>(r.below(static_cast<int>(items.size())))]);
    return JSONValue(std::move(a));
}

// Serves two purposes: the part builders use its length to know when to stop, and sections()
// encodes its bytes.
std::string compact(const JSONValue& v) { return writeJSON(v).value(); }

const char* kModifiers[] = {"command", "option", "control", "shift", "function", "capsLock"};
const char* kApps[] = {"com.example.editor", "com.example.browser", "com.example.terminal", "com.example.mail",
                       "com.example.music",  "com.example.design",  "com.example.chat",     "com.example.notes"};
// One name holds a typographic apostrophe, which is several bytes in UTF-8, so the strings are not
// pure ASCII. device() cuts its model out of these names at the first space.
const char* kDevices[] = {"MX Keys S",         "MX Master 3S",    "MX Ergo",           "Office’s Keyboard",
                          "Built-in Keyboard", "Sam's Trackball", "K380 Multi-Device", "Ergo K860"};

// One to three modifiers, which may repeat, with a key code of 0 to 127. The letter is drawn
// independently of the code, so the two need not agree.
JSONValue keyCombo(Random& r) {
    int mods = 1 + r.below(3);
    JSONArray m;
    for (int i = 0; i < mods; ++i) m.emplace_back(r.pick(kModifiers));
    return object({{"keyCode", r.below(128)},
                   {"modifiers", JSONValue(std::move(m))},
                   {"characters", std::string(1, static_cast<char>('a' + r.below(26)))}});
}

// One rule with an action of one of four shapes. The shapes use different numbers of draws, so the
// action chosen here also shifts what later rules get.
JSONValue inputRule(Random& r, int index) {
    JSONValue action;
    switch (r.below(4)) {
    case 0: action = object({{"remap", object({{"_0", keyCombo(r)}})}}); break;
    case 1:
        action =
            object({{"launch", object({{"_0", std::string("/Applications/Tool ") + std::to_string(index) + ".app"}})}});
        break;
    case 2: action = object({{"shortcut", object({{"_0", keyCombo(r)}, {"_1", r.below(5)}})}}); break;
    // An empty object as the value, so this shape is part of the measured documents too.
    default: action = object({{"disabled", JSONObject{}}}); break;
    }
    JSONObject rule;
    rule.set("id", r.uuid());
    rule.set("name", "Rule " + std::to_string(index) + ": " + r.pick(kDevices) + " → " + r.pick(kApps));
    rule.set("enabled", r.chance(80));
    rule.set("trigger",
             object({{"key", keyCombo(r)},
                     {"device",
                      object({{"vendorID", 1133}, {"productID", 45000 + r.below(1000)}, {"name", r.pick(kDevices)}})},
                     {"phase", r.chance(50) ? "keyDown" : "keyUp"}}));
    rule.set("action", action);
    rule.set("apps",
             strings(r, r.below(4),
                     {"com.example.editor", "com.example.browser", "com.example.terminal", "com.example.mail"}));
    // The threshold falls between 0.15 and just under 0.40, as a quarter of a draw below 1 is
    // added to 0.15.
    rule.set("hold", object({{"threshold", 0.15 + r.unit() / 4}, {"repeat", r.chance(30)}, {"interval", 0.033}}));
    rule.set("createdAt", r.date());
    // The quotes and the backslash make the writer escape and the reader unescape. Only some rules
    // carry the key, so the objects differ in their members.
    if (r.chance(40)) rule.set("note", "Made for the \"left hand\" layer; see notes/layers \\ v2");
    return JSONValue(std::move(rule));
}

// An input-rules document of about `target` bytes written compact.
JSONValue inputPart(Random& r, std::size_t target) {
    JSONArray rules;
    // An allowance for what surrounds the rules (buttons, layers, scroll settings), which is not
    // measured. The target is therefore met only approximately.
    std::size_t size = 400;
    // Stops after the first rule that brings the estimate to the target, so the estimate can pass
    // it by up to one rule. A target of 400 or less gives no rules.
    for (int i = 0; size < target; ++i) {
        rules.push_back(inputRule(r, i));
        // Writes the rule just to learn its length; the 1 stands for the comma between elements.
        size += compact(rules.back()).size() + 1;
    }
    JSONArray buttons;
    for (int b = 3; b < 8; ++b)
        buttons.push_back(object({{"button", b}, {"action", object({{"remap", object({{"_0", keyCombo(r)}})}})}}));
    return object({
        {"version", 3},
        {"enabled", true},
        {"rules", JSONValue(std::move(rules))},
        {"layers", object({{"hyper", object({{"modifiers", strings(r, 4, {"command", "option", "control", "shift"})},
                                             {"key", 57}})},
                           {"fn", object({{"sticky", false}, {"timeout", 0.8}})}})},
        {"mouse",
         object({{"buttons", JSONValue(std::move(buttons))},
                 {"scroll", object({{"natural", true}, {"speed", 1.25}, {"smoothing", 0.35}, {"lines", 3}})}})},
    });
}

// Grows the chain as inputPart grows its rules: an allowance for the outer members, then stages
// until the estimate reaches the target.
JSONValue audioPart(Random& r, std::size_t target) {
    JSONArray chain;
    std::size_t size = 200;
    for (int i = 0; size < target; ++i) {
        JSONArray bands;
        for (int b = 0; b < 4; ++b) {
            // The base rises fourfold per band: 40, 160, 640 and 2560, each plus 0 to 99, so band
            // 2 lies between 640 and 739. The gain is centred on zero, from -12 to just under 12.
            bands.push_back(object({{"frequency", 40.0 * (1 << (2 * b)) + r.below(100)},
                                    {"gain", (r.unit() - 0.5) * 24},
                                    {"q", 0.7 + r.unit()},
                                    {"enabled", r.chance(85)}}));
        }
        chain.push_back(object({{"id", r.uuid()},
                                {"kind", r.chance(50) ? "equalizer" : "compressor"},
                                {"bypassed", r.chance(10)},
                                {"bands", JSONValue(std::move(bands))},
                                {"mix", r.unit()},
                                {"name", "Stage " + std::to_string(i)}}));
        size += compact(chain.back()).size() + 1;
    }
    return object({{"outputUID", "BuiltInSpeakerDevice"},
                   {"inputUID", "AppleUSBAudioEngine:Headset:" + std::to_string(r.below(9999))},
                   {"volume", r.unit()},
                   {"muted", false},
                   {"chain", JSONValue(std::move(chain))}});
}

// Uses the same stopping rule as the other sized parts. Layouts carry no identifier, and the same
// app can turn up in several of them.
JSONValue windowsPart(Random& r, std::size_t target) {
    JSONArray layouts;
    std::size_t size = 100;
    while (size < target) {
        layouts.push_back(object({{"app", r.pick(kApps)},
                                  {"screen", r.below(2)},
                                  {"frame", object({{"x", r.below(2560)},
                                                    {"y", r.below(1440)},
                                                    {"width", 400 + r.below(2000)},
                                                    {"height", 300 + r.below(1000)}})},
                                  {"space", r.below(4)}}));
        size += compact(layouts.back()).size() + 1;
    }
    return object({{"layouts", JSONValue(std::move(layouts))}, {"snapping", true}, {"gap", 8}});
}

// Compares through string_view because == on two char pointers would compare addresses, not text.
// A kind other than the two tested gets the displays document.
JSONValue smallPart(Random& r, const char* kind) {
    if (std::string_view(kind) == "clipboard") {
        return object({{"enabled", true},
                       {"limit", 200 + r.below(800)},
                       {"ignoredApps", strings(r, 3, {"com.example.passwords", "com.example.bank"})},
                       {"keepImages", r.chance(50)}});
    }
    if (std::string_view(kind) == "features") {
        return object({{"audio", true},
                       {"clipboard", r.chance(80)},
                       {"display", true},
                       {"input", true},
                       {"windows", r.chance(60)}});
    }
    // The two displays have different members on purpose of shape: the second has no contrast,
    // input or volume but a builtIn flag.
    return object({{"displays",
                    JSONValue(JSONArray{object({{"id", r.uuid()},
                                                {"brightness", r.below(101)},
                                                {"contrast", 50 + r.below(30)},
                                                {"input", "DisplayPort-1"},
                                                {"volume", r.below(101)}}),
                                        object({{"id", r.uuid()}, {"brightness", r.below(101)}, {"builtIn", true}})})},
                   {"nightShift", r.chance(50)}});
}

// The six parts of a recipe, as stored: each part's compact bytes in base64.
JSONValue sections(Random& r) {
    JSONObject s;
    // The part becomes a base64 string inside the outer document, so parsing recipes.json scans it
    // as one long string and does not parse the JSON within. Base64 adds about a third: 1800 bytes
    // become 2400 characters.
    auto put = [&](const char* key, const JSONValue& part) { s.set(key, base64::encode(compact(part))); };
    // Each part is put by its own statement, which fixes the order of the draws between parts. The
    // size target here is 1800 to 2299 bytes before encoding.
    put("audio", audioPart(r, 1800 + r.below(500)));
    put("windows", windowsPart(r, 1000 + r.below(600)));
    put("clipboard", smallPart(r, "clipboard"));
    put("input", inputPart(r, 1500 + r.below(600)));
    put("features", smallPart(r, "features"));
    put("display", smallPart(r, "display"));
    return JSONValue(std::move(s));
}

// Kind, name and role are drawn independently. The model is the name after its first space, so "MX
// Keys S" gives "Keys S"; without a space, npos + 1 wraps to 0 and the whole name is used.
JSONValue device(Random& r) {
    static const char* kinds[] = {"audioOutput", "audioInput", "display", "logitech"};
    static const char* roles[] = {"speaker", "microphone", "display", "keyboard", "mouse", "other"};
    const char* kind = r.pick(kinds);
    std::string name = r.pick(kDevices);
    return object({{"kind", kind},
                   {"key", std::string(kind) + "-" + std::to_string(r.below(1 << 30))},
                   {"name", name},
                   {"role", r.pick(roles)},
                   {"model", name.substr(name.find(' ') + 1)}});
}

JSONValue recipesFile(Random& r, int count) {
    static const char* symbols[] = {"fork.knife", "gamecontroller", "mic", "headphones", "film", "keyboard", "house"};
    JSONArray recipes;
    // Stays empty when count is 7 or less, since the id is taken from the eighth recipe.
    std::string active;
    for (int i = 0; i < count; ++i) {
        JSONObject recipe;
        std::string id = r.uuid();
        if (i == 7) active = id;
        recipe.set("id", id);
        recipe.set("name", "Setup " + std::to_string(i) + (r.chance(30) ? " — Café “late”" : ""));
        recipe.set("symbol", r.pick(symbols));
        double created = r.date();
        recipe.set("createdAt", created);
        // Adds up to a million seconds to the creation date, so an update does not come before its
        // creation.
        recipe.set("updatedAt", created + r.below(1000000) + r.unit());
        JSONArray devices;
        // The device count, 1 to 5, is drawn once in the initializer; drawn in the condition it
        // would change on each pass.
        for (int d = 0, n = 1 + r.below(5); d < n; ++d) devices.push_back(device(r));
        recipe.set("devices", JSONValue(std::move(devices)));
        recipe.set("sections", sections(r));
        recipe.set("autoApply", r.chance(40));
        // The two input source members appear together or not at all.
        if (r.chance(30)) {
            recipe.set("inputSourceID", "com.example.keylayout.German");
            recipe.set("inputSourceName", "German");
        }
        // Adds a second full set of sections, so these recipes are roughly twice as large as the
        // others.
        if (r.chance(15)) {
            recipe.set("previous", object({{"sections", sections(r)},
                                           {"savedAt", r.date()},
                                           {"replacedAt", r.date()},
                                           {"isNewer", r.chance(50)}}));
        }
        recipes.push_back(JSONValue(std::move(recipe)));
    }
    // appliedSections is a fresh draw, not a copy of the active recipe's sections.
    return object({{"formatVersion", 2},
                   {"recipes", JSONValue(std::move(recipes))},
                   {"activeID", active},
                   {"appliedSections", sections(r)}});
}

struct Fixtures {
    std::string part;    // compact, as a recipe part is stored
    std::string recipes; // pretty, as recipes.json is written

    // A function-local static: the documents are built on the first call and shared read-only by
    // the benchmarks and main.
    static const Fixtures& get() {
        static const Fixtures f = [] {
            // The fixed, nonzero seed makes the sequence repeat. Both documents draw from this one
            // generator, the part first, so a change to inputPart alters recipes.json as well.
            Random r{0x9E3779B97F4A7C15ull};
            Fixtures out;
            out.part = writeJSON(inputPart(r, 64 * 1024)).value();
            out.recipes = writeJSON(recipesFile(r, 200), {.pretty = true}).value();
            // Reading and writing again must give the same bytes, or the timings mean nothing.
            if (writeJSON(parseJSON(out.part).value()).value() != out.part ||
                writeJSON(parseJSON(out.recipes).value(), {.pretty = true}).value() != out.recipes) {
                std::fprintf(stderr, "round trip is not byte-identical\n");
                // Aborts rather than asserting, so the check also stops builds where assertions
                // are disabled.
                std::abort();
            }
            return out;
        }();
        return f;
    }
};

// The parsed tree dies at the end of each pass, so freeing it is part of the measured time.
// DoNotOptimize keeps the otherwise unused result from being removed.
void runParse(benchmark::State& state, const std::string& bytes) {
    for (auto _ : state) {
        auto v = parseJSON(bytes);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The options must match the form of `bytes`: the throughput is counted from the input's size,
// which equals the output's size only when the same document is written back in the same form.
void runWrite(benchmark::State& state, const std::string& bytes, WriteOptions options) {
    // Parsed once, before the loop, so that only writing is timed.
    JSONValue tree = parseJSON(bytes).value();
    for (auto _ : state) {
        auto out = writeJSON(tree, options);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// Times parsing, writing and the release of the temporary tree together, counting the document's
// bytes once per pass.
void runRoundTrip(benchmark::State& state, const std::string& bytes, WriteOptions options) {
    for (auto _ : state) {
        auto out = writeJSON(parseJSON(bytes).value(), options);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The fixtures are fetched as an argument, before the timing loop starts, so building them is not
// in the measurement.
void BM_PartParse(benchmark::State& s) { runParse(s, Fixtures::get().part); }
void BM_PartWrite(benchmark::State& s) { runWrite(s, Fixtures::get().part, {}); }
void BM_PartRoundTrip(benchmark::State& s) { runRoundTrip(s, Fixtures::get().part, {}); }
void BM_RecipesParse(benchmark::State& s) { runParse(s, Fixtures::get().recipes); }
// Pretty, as the fixture was written; otherwise the byte count would not describe what is
// produced.
void BM_RecipesWrite(benchmark::State& s) { runWrite(s, Fixtures::get().recipes, {.pretty = true}); }
void BM_RecipesRoundTrip(benchmark::State& s) { runRoundTrip(s, Fixtures::get().recipes, {.pretty = true}); }

BENCHMARK(BM_PartParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecipesParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecipesWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecipesRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

// A hand-written main in place of the library's, because it must be able to export the documents
// instead of timing them.
int main(int argc, char** argv) {
    // A variable set to nothing counts as unset, and the benchmarks run.
    if (const char* dir = std::getenv("QUENDAL_BENCH_WRITE_FIXTURES"); dir && *dir) {
        const auto& f = Fixtures::get();
        std::filesystem::path folder(dir);
        // The pairs hold pointers, which spares copying the two documents into the list.
        for (auto [name, bytes] : {std::pair{"recipe-part.json", &f.part}, std::pair{"recipes.json", &f.recipes}}) {
            // The first failure ends the program with status 1; a document written before it stays
            // in the folder.
            if (auto r = files::writeAtomic(folder / name, *bytes, 0644); !r) {
                std::fprintf(stderr, "%s\n", r.error().message.c_str());
                return 1;
            }
            std::printf("%s: %zu bytes\n", (folder / name).c_str(), bytes->size());
        }
        return 0;
    }
    // Initialize takes the flags it knows out of argv, so what remains is unknown and ends the run
    // before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Builds and checks the documents up front, so a failed round trip ends the program before a
    // benchmark has run.
    Fixtures::get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
