// The venue page with a For-your-gear load of 500 cards, in a Qt window the size of the main
// window and inside its scroll view, as the shell shows it. One iteration changes the kind
// filter (Everything, then Recipes, in turn), which ranks the cards again and rebuilds the page,
// and runs until the Qt widgets are brought in line and laid out. Aim: under 16 ms a rebuild.
// A second figure is the first drawing of the page.
//
//     QT_QPA_PLATFORM=offscreen build/release/Benchmarks/Quendal/Vennick/QuendalVennickBenchmarks

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "../../../Tests/Quendal/Vennick/QuietVennick.h"
#include "Quendal/Vennick/VennickPage.h"
#include "QuendalKit/Vennick/PassSource.h"
#include "QuendalKit/Vennick/ShelfTransport.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using quendalkit::DeviceSignature;
using quendalkit::ShelfCard;
using vennickapp::VennickController;

// The shelf: one page of the cards (and a cursor past them); every other call an empty answer.
class BenchShelf final : public quendalkit::ShelfTransport {
  public:
    explicit BenchShelf(std::string page) : page_(std::move(page)) {}
    // Looks at the path alone. A request for a further page by the same path would therefore get
    // the same 500 cards again, and a repeated load always finds the same content.
    runtime::Task<quendalkit::ShelfExchange> send(quendalkit::ShelfRequest request) override {
        if (request.path == "api/shelf") co_return quendalkit::ShelfResponse{200, page_};
        if (request.path == "api/shelf/notices") co_return quendalkit::ShelfResponse{200, R"({"notices":[]})"};
        co_return quendalkit::ShelfResponse{200, "{}"};
    }
    std::string host() const override { return "norvane.test"; }

  private:
    std::string page_;
};

// Hands out a pass at once and does nothing on renew or forget, so no sign-in work or waiting
// enters the figures.
class BenchPass final : public quendalkit::PassSource {
  public:
    runtime::Task<std::optional<std::string>> current() override { co_return std::string("pass"); }
    runtime::Task<> renew() override { co_return; }
    void forget(const std::string&) override {}
};

// QApplication keeps references to argc and argv for as long as it lives, hence the statics. There
// may be only one instance in a process, so both benchmarks share it, and it is never deleted. The
// platform is chosen during construction, so the variable must be set before that; a value set by
// the caller wins.
QApplication& shelfApp() {
    static int argc = 1;
    static char name[] = "QuendalVennickBenchmarks";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Member order matters: the venue gets a raw pointer to the recipe store, so the store is declared
// before it and destroyed after it, and the runtime outlives both.
struct ShelfPage {
    runtime::TestRuntime rt{720000000};
    std::filesystem::path dir;
    std::unique_ptr<quendalkit::RecipeStore> recipes;
    std::shared_ptr<VennickController> venue;
    std::unique_ptr<viewkitqt::QtWindow> window;

    ShelfPage() {
        dir = std::filesystem::temp_directory_path() / ("quendal-shelf-page-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        VennickController::Services s;
        s.dataFolder = dir;
        const char* roles[] = {"speaker", "microphone", "display", "keyboard", "mouse"};
        const char* parts[] = {"audio", "microphone", "display", "keys", "windows"};
        using K = DeviceSignature::Kind;
        const K kinds[] = {K::audioOutput, K::audioInput, K::display, K::logitech, K::logitech};
        std::vector<DeviceSignature> gear;
        // Six pieces over five kinds, so the sixth is an audio output again. The models are 0, 3,
        // 6, 9, 12 and 15, all within the cards' range of 0 to 39, so some cards name gear that is
        // present and others do not.
        for (int g = 0; g < 6; ++g)
            gear.push_back(
                DeviceSignature::make(kinds[g % 5], "key-" + std::to_string(g), "Model " + std::to_string(g * 3)));
        s.gear = [gear] { return gear; };
        std::string items;
        // The remainders vary the cards without random numbers, so each run ranks the same load.
        // Card 1, for example, asks for a microphone "Model 7", a display "Model 8" and a keyboard
        // "Model 9". The gear lists repeat every 40 cards, and every even card has an empty line.
        // The JSON is joined by hand with no escaping, so texts added here must not hold quotes or
        // backslashes.
        for (int i = 0; i < 500; ++i) {
            const std::string n = std::to_string(i);
            std::string gearList;
            for (int g = 0; g < 3; ++g)
                gearList += std::string(g ? "," : "") + R"({"role":")" + roles[(i + g) % 5] + R"(","model":"Model )" +
                            std::to_string((i * 7 + g) % 40) + R"("})";
            items += std::string(i ? "," : "") + R"({"id":"card-)" + n + R"(","title":"A shared desk number )" + n +
                     R"(","line":")" + (i % 2 ? "Warm and close for late calls" : "") + R"(","parts":[")" +
                     parts[i % 5] + R"(",")" + parts[(i + 1) % 5] + R"("],"cook":{"handle":"cook)" +
                     std::to_string(i % 17) + R"(","kitchenDays":)" + std::to_string(i % 30) + R"(},"keeps":)" +
                     std::to_string(i % 9) + R"(,"gear":[)" + gearList + "]}";
        }
        s.transport = std::make_shared<BenchShelf>(R"({"items":[)" + items + R"(],"next":"500"})");
        s.passes = std::make_shared<BenchPass>();
        recipes = std::make_unique<quendalkit::RecipeStore>(dir / "recipes.json");
        s.recipes = recipes.get();
        vennickharness::fillQuiet(s);
        venue = VennickController::make(std::move(s));
    }
    ~ShelfPage() {
        // The window goes first because its view holds the venue, and both go before the folder is
        // removed. Left to the members' own destruction, they would end only after this body.
        window.reset();
        venue.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Makes a new window on the same venue. The runtime is run first, so the cards are there when
    // the host settles; processing the Qt events last lets the waiting ones, such as painting, be
    // handled within the call.
    void show() {
        window = std::make_unique<viewkitqt::QtWindow>("Vennick", viewkit::Size{900, 660});
        window->host().setRoot(
            viewkit::ScrollView(viewkit::VStack(viewkit::leading, 0, {viewkit::make<vennickapp::VennickView>(venue)})
                                    .padding(16)
                                    .maxWidth(viewkit::Alignment::leading())));
        window->show(false);
        rt.runUntilIdle(); // the page's first load
        window->host().settle();
        QApplication::processEvents();
    }
};

void BM_ShelfRebuildAt500(benchmark::State& state) {
    shelfApp();
    ShelfPage page;
    page.show();
    // An empty page would rebuild very fast and give a flattering figure, so a failed load is
    // reported as an error.
    if (page.venue->cards.get().size() != 500) state.SkipWithError("the shelf did not load");
    std::size_t n = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The first iteration picks recipes, the next everything. A value that differs from the
        // last one is what makes the page rebuild each time.
        page.venue->kind.set(n++ % 2 ? quendalkit::ShelfKind::everything : quendalkit::ShelfKind::recipes);
        page.rt.runUntilIdle(); // the rebuild and the Qt update
        page.window->host().settle();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The mean wall time in milliseconds: 0.5 s over 100 iterations gives 5. The test for zero
    // iterations avoids a division by zero.
    state.counters["ms_per_rebuild"] = state.iterations() ? seconds / double(state.iterations()) * 1000 : 0;
    state.counters["widgets"] = double(page.window->host().widgetCount());
}
BENCHMARK(BM_ShelfRebuildAt500)->Unit(benchmark::kMillisecond);

// The venue is kept across the three iterations, and only the window and its widgets are new each
// time. Taking the window down is part of the timed work.
void BM_ShelfFirstDrawAt500(benchmark::State& state) {
    shelfApp();
    ShelfPage page;
    for (auto _ : state) {
        page.show();
        page.window.reset();
    }
}
BENCHMARK(BM_ShelfFirstDrawAt500)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
