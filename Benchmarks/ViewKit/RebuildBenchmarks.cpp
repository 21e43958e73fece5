// Building and diffing a page of about 500 nodes: the cost of one rebuild, which must stay
// well inside a 16 ms frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Runtime/TestRuntime.h"
#include "ViewKit/Host.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

class NullPresenter final : public Presenter {
  public:
    PresentationToken presentAlert(AlertRequest, std::function<void(AlertResponse)>) override { return 1; }
    void dismissAlert(PresentationToken) override {}
    void runOpenPanel(OpenPanelRequest, std::function<void(std::optional<std::vector<std::string>>)>) override {}
    void runSavePanel(SavePanelRequest, std::function<void(std::optional<std::string>)>) override {}
    void announce(std::string) override {}
    void openURL(std::string) override {}
    void openMenu(NodeId) override {}
};

struct Item {
    int id;
    std::string name;
    bool on;
};

// A list page: a header and rows of cards, each with texts, a chip, a switch and a button.
class ListPage final : public View {
  public:
    ListPage(const std::vector<Item>* items, int generation) : items_(items), generation_(generation) {}
    State<bool> expanded{this, true};

    Element body() const override {
        return VStack(
            leading, 12,
            {
                PanelHeader("list.bullet", "Items", "Generation " + std::to_string(generation_)),
                ForEach(
                    *items_, [](const Item& i) { return i.id; },
                    [](const Item& i) {
                        return HStack(
                                   center, 8,
                                   {
                                       Image("circle.fill").foregroundStyle(i.on ? Color::green() : Color::secondary()),
                                       Text(i.name).font(Brand::headline),
                                       Spacer(),
                                       Toggle("On", Binding<bool>::constant(i.on)).labelsHidden(),
                                       Button("Edit", [] {}).buttonStyle(BuiltinButtonStyle::plain),
                                   })
                            .padding(8);
                    }),
            });
    }

  private:
    const std::vector<Item>* items_;
    int generation_;
};

std::size_t countNodes(const Node& n) {
    std::size_t c = 1;
    n.forEachChild([&](const Node& k) { c += countNodes(k); });
    return c;
}

std::vector<Item> makeItems(int n) {
    std::vector<Item> items;
    for (int i = 0; i < n; ++i) items.push_back({i, "Item " + std::to_string(i), i % 3 == 0});
    return items;
}

// The rebuild a model change causes: every body runs again, the new tree is diffed with the
// old one and almost everything is kept.
void BM_Rebuild500(benchmark::State& state) {
    runtime::TestRuntime rt;
    NullPresenter presenter;
    Host host(presenter);
    auto items = makeItems(62);
    int generation = 0;
    host.setRoot(make<ListPage>(&items, generation));
    host.rebuild();
    const std::size_t nodes = countNodes(*host.root());
    for (auto _ : state) {
        items[static_cast<std::size_t>(generation % 62)].on ^= true; // one row changes
        host.setRoot(make<ListPage>(&items, ++generation));
        host.rebuild();
        benchmark::DoNotOptimize(host.lastPatch().kept);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["updated"] = static_cast<double>(host.lastPatch().updated.size());
}
BENCHMARK(BM_Rebuild500)->Unit(benchmark::kMicrosecond);

// A first build: every node is new.
void BM_FirstBuild500(benchmark::State& state) {
    runtime::TestRuntime rt;
    NullPresenter presenter;
    auto items = makeItems(62);
    std::size_t nodes = 0;
    for (auto _ : state) {
        Host host(presenter);
        host.setRoot(make<ListPage>(&items, 0));
        host.rebuild();
        nodes = countNodes(*host.root());
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_FirstBuild500)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
