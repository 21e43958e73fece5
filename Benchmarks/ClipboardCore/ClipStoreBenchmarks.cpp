// Fills a clip store with 50,000 clips through ClipStore::add, then times word searches
// (ClipStore::list with a limit of 300, as the picker asks) and prints each beside the time
// the sqlite3 command-line tool takes for the same statement, with the same values written as
// literals, on the same database file. Aim: each search under 20 ms and within 1.2 times the
// tool's processor time (the summary says which met it).
//
// The store lives on a memory file system when there is one (/dev/shm), so filling it does not
// wait for a disk flush per clip; searches read the same pages either way.

#include "ClipboardCore/CaptureRules.h"
#include "ClipboardCore/ClipStore.h"
#include "ClipboardCore/SQLiteDB.h"

#include "BenchmarkSmoke.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

using namespace clipboardcore;
namespace fs = std::filesystem;

namespace {

// 2,000 in the smoke run, where filling 50,000 under the sanitizers takes a minute.
const int kClips = benchsmoke::smokeSized(50000, 2000);
constexpr std::int64_t kLimit = 300;

struct Query {
    const char* label;
    const char* text;
};
// A common word (the limit is reached early), a rare word and an absent one (every row is
// scanned), two words folded from accents, a literal percent sign, an underscore.
const std::vector<Query> kQueries{
    {"common word", "marmalade"},          {"rare word", "zephyrine"}, {"absent word", "quixotically"},
    {"two words, accents", "CAFE resume"}, {"literal percent", "50%"}, {"literal underscore", "snake_case"},
};

// How long the clips of a history are, in words of about seven characters.
struct Profile {
    const char* name;
    const char* description;
    int (*words)(int roll); // roll: 0..999
};
const std::vector<Profile> kProfiles{
    {"short", "words, links and sentences: 80% of 3-12 words, 18% of 15-40, 2% of 60-150",
     [](int r) { return r < 800   ? 3 + r % 10
                        : r < 980 ? 15 + r % 26
                                  : 60 + r % 91; }},
    {"mixed", "with paragraphs and documents: 70% of 3-22 words, 27% of 40-99, 3% of 400-799",
     [](int r) { return r < 700   ? 3 + r % 20
                        : r < 970 ? 40 + r % 60
                                  : 400 + r % 400; }},
};

struct Fixture {
    fs::path folder;
    bool keep = false; // under QUENDAL_CLIP_BENCH_DIR: kept, and reused when full
    std::shared_ptr<ClipStore> store;
    double fillSeconds = 0;
    std::int64_t searchBytes = 0;
    ~Fixture() {
        store.reset();
        std::error_code ec;
        if (!folder.empty() && !keep) fs::remove_all(folder, ec);
    }
};

std::string makeWord(std::mt19937& rng) {
    static const char* syllables[] = {"ka", "lo",  "mi",  "ten", "ra",  "su", "vel", "do",  "pan", "chi",
                                      "or", "ess", "bri", "tu",  "men", "zo", "ha",  "qui", "ne",  "li"};
    std::uniform_int_distribution<int> count(1, 4), pick(0, 19);
    std::string w;
    for (int i = count(rng); i > 0; --i) w += syllables[pick(rng)];
    return w;
}

std::string clipText(std::mt19937& rng, const Profile& profile, const std::vector<std::string>& vocabulary, int index) {
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> permille(0, 999);
    const int words = profile.words(permille(rng));
    std::string t;
    for (int i = 0; i < words; ++i) {
        if (i) t += ' ';
        t += vocabulary[pick(rng)];
    }
    int marker = permille(rng);
    if (marker < 100) t += " marmalade";
    if (marker == 500 || marker == 501) t += " Zephyrine";
    if (marker >= 600 && marker < 603) t += " Café au lait, résumé attached";
    if (marker == 700) t += " save 50% now";
    if (marker == 800) t += " snake_case_name";
    t += " #" + std::to_string(index); // keeps every clip distinct
    return t;
}

Fixture& fixture(const Profile& profile) {
    static std::map<std::string, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[profile.name];
    if (slot) return *slot;
    slot = std::make_unique<Fixture>();
    Fixture& out = *slot;
    if (const char* kept = std::getenv("QUENDAL_CLIP_BENCH_DIR"); kept && *kept) {
        out.folder = fs::path(kept) / profile.name;
        out.keep = true;
    } else {
        fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "quendal-clip-bench-XXXXXX").string();
        out.folder = ::mkdtemp(tmpl.data());
    }
    auto opened = ClipStore::open(out.folder / "Clipboard");
    if (!opened) {
        fmt::print(stderr, "cannot open the store: {}\n", opened.error().description);
        std::exit(1);
    }
    out.store = *opened;
    std::mt19937 rng(20240501);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) vocabulary.push_back(makeWord(rng));
    const char* apps[] = {"TextEdit", "Safari", "Mail", "Notes", "Terminal", "Xcode"};
    auto start = std::chrono::steady_clock::now();
    for (int i = out.store->count() >= kClips ? kClips : 0; i < kClips; ++i) {
        ClipCapture c;
        c.kind = ClipKind::text;
        c.text = clipText(rng, profile, vocabulary, i);
        c.sourceApp = apps[i % 6];
        out.store->add(c, support::Date::fromUnix(1.7e9 + i));
    }
    out.fillSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto db = SQLiteDB::open(out.store->directory() / "clipboard.sqlite");
    if (db)
        db->query("SELECT sum(length(CAST(search AS BLOB))) FROM items", {},
                  [&](const SQLRow& r) { out.searchBytes = r.int64(0); });
    return out;
}

// The list statement with its values written as SQL literals, for the command-line tool.
std::string literalSQL(const ClipStore::Statement& s) {
    std::string out;
    std::size_t next = 0;
    for (char c : s.sql) {
        if (c != '?') {
            out += c;
            continue;
        }
        const SQLBind& b = s.binds.at(next++);
        if (b.kind == SQLBind::Kind::integer) {
            out += std::to_string(b.integer);
        } else {
            out += '\'';
            for (char ch : b.bytes) out += ch == '\'' ? std::string("''") : std::string(1, ch);
            out += '\'';
        }
    }
    return out;
}

double cpuSeconds(const rusage& r) {
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Processor time (user and system) the tool spends on a script of `repetitions` runs of `sql`.
double runTool(const fs::path& database, const std::string& sql, int repetitions) {
    const fs::path script = database.parent_path().parent_path() / "tool-script.sql";
    {
        std::ofstream out(script);
        out << ".output /dev/null\n";
        for (int i = 0; i < repetitions; ++i) out << sql << ";\n";
    }
    const std::string command = "sqlite3 -batch '" + database.string() + "' < '" + script.string() + "' > /dev/null";
    rusage before{}, after{};
    ::getrusage(RUSAGE_CHILDREN, &before);
    int rc = std::system(command.c_str());
    ::getrusage(RUSAGE_CHILDREN, &after);
    return rc == 0 ? cpuSeconds(after) - cpuSeconds(before) : -1;
}

double threadCPUSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

struct Comparison {
    double storeWall = -1; // ms per search through ClipStore::list, elapsed
    double storeCPU = -1;  // the same in processor time
    double toolCPU = -1;   // processor ms per run of the same statement in the command-line tool
};

// Both sides are timed in turns, five times, and in processor time, so that other work on the
// machine weighs on neither; the medians are kept. The tool's time per run is the difference
// between scripts of 2n and n runs, so starting it and opening the file cancel out; n runs
// take about 0.2 s.
Comparison compare(const Fixture& f, const char* query, bool haveTool) {
    const fs::path database = f.store->directory() / "clipboard.sqlite";
    const std::string sql = literalSQL(ClipStore::listStatement(ClipListFilter::all, query, kLimit));
    struct Times {
        double wall, cpu;
    };
    auto timeStore = [&](int runs) {
        const double cpu0 = threadCPUSeconds();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(f.store->list(ClipListFilter::all, query, kLimit));
        const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return Times{wall / runs, (threadCPUSeconds() - cpu0) * 1e3 / runs};
    };
    // The smoke run compares once, one search each way.
    const bool smoke = benchsmoke::smokeRun();
    const int n = smoke ? 1 : std::clamp(static_cast<int>(200 / std::max(timeStore(3).cpu, 0.01)), 5, 200);
    std::vector<double> wall, cpu, tool;
    for (int i = 0; i < (smoke ? 1 : 5); ++i) {
        Times t = timeStore(n);
        wall.push_back(t.wall);
        cpu.push_back(t.cpu);
        if (!haveTool) continue;
        double once = runTool(database, sql, n), twice = runTool(database, sql, 2 * n);
        if (once >= 0 && twice >= 0) tool.push_back((twice - once) / n * 1e3);
    }
    auto median = [](std::vector<double> v) {
        if (v.empty()) return -1.0;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    return {median(wall), median(cpu), median(tool)};
}

void BM_Search(benchmark::State& state, const Profile* profile, const char* text) {
    auto& store = *fixture(*profile).store;
    std::size_t matches = 0;
    for (auto _ : state) {
        auto items = store.list(ClipListFilter::all, text, kLimit);
        matches = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["matches"] = static_cast<double>(matches);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (const auto& profile : kProfiles) {
        Fixture& f = fixture(profile);
        fmt::print("{} clips: {}\n  filled {} clips in {:.1f} s ({:.0f} us per add), {:.1f} MB of search text, in {}\n",
                   profile.name, profile.description, f.store->count(), f.fillSeconds, f.fillSeconds / kClips * 1e6,
                   f.searchBytes / 1e6, f.folder.string());
        for (const auto& q : kQueries)
            benchmark::RegisterBenchmark(fmt::format("search/{}/{}", profile.name, q.label).c_str(), BM_Search,
                                         &profile, q.text)
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();

    const bool haveTool = std::system("command -v sqlite3 > /dev/null 2>&1") == 0;
    bool allMet = true;
    for (const auto& profile : kProfiles) {
        Fixture& f = fixture(profile);
        fmt::print("\n{} clips (medians of five turns; processor time for the ratio)\n", profile.name);
        fmt::print("{:<22} {:>7} {:>10} {:>10} {:>11} {:>6}  {}\n", "query", "matches", "store ms", "store cpu",
                   "sqlite3 cpu", "ratio", "aim (<= 1.2x, < 20 ms)");
        for (const auto& q : kQueries) {
            const std::size_t matches = f.store->list(ClipListFilter::all, q.text, kLimit).size();
            const Comparison c = compare(f, q.text, haveTool);
            const bool met = c.storeCPU < 20 && (c.toolCPU <= 0 || c.storeCPU <= 1.2 * c.toolCPU);
            allMet = allMet && met;
            fmt::print("{:<22} {:>7} {:>10.3f} {:>10.3f} {:>11} {:>6}  {}\n", fmt::format("\"{}\"", q.text), matches,
                       c.storeWall, c.storeCPU, c.toolCPU > 0 ? fmt::format("{:.3f}", c.toolCPU) : std::string("n/a"),
                       c.toolCPU > 0 ? fmt::format("{:.2f}x", c.storeCPU / c.toolCPU) : std::string("-"),
                       met ? "met" : "NOT met");
        }
    }
    if (!haveTool) fmt::print("(the sqlite3 command-line tool is not installed: scripts/deps.sh installs it)\n");
    fmt::print("\n{}\n", allMet ? "every search met the aim" : "some searches missed the aim");
    benchmark::Shutdown();
    return 0;
}
