/*
 * Shows the effect plugins of one chain and lets the user add, switch, reorder, open and remove
 * them. body() reads the slots of `target` from the model and starts load(), which scans for
 * effects on a queue and stores what it finds in the view's catalog; the popover from addMenu()
 * lists that catalog, narrowed by the search. Row controls change nothing themselves but send the
 * slot's id and the target to the model. The view is copied into closures and into the scan, so
 * the copies must reach the same search, choosing, catalog and loading state.
 */
#include "Quendal/Audio/PluginRackView.h"

#include "AudioCore/PluginCatalog.h"
#include "Runtime/Runtime.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

#include <utility>

namespace audioapp {

using namespace viewkit;
using audiocore::PluginInfo;
using audiocore::PluginSlot;
using audiocore::PluginStatus;

namespace {

// The text without white space and line breaks at either end.
std::string trimmed(const std::string& text) {
    // `begin` and `end` start crossed, at the size and at zero. Text that is empty or nothing but
    // white space leaves them that way, and the result is an empty string.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = support::unicode::nextCodePoint(text, at);
        // Skipped characters don't move `end`, so spaces inside the text survive: " de esser "
        // ends with begin 1 and end 9, which leaves "de esser". The next-line character (0x85) and
        // the vertical tab (0x0B) are named so that they are trimmed whatever isWhiteSpace says of
        // them.
        if (support::unicode::isWhiteSpace(c) || c == 0x85 || c == 0x0B) continue;
        if (begin == text.size()) begin = start;
        end = at;
    }
    return begin < end ? text.substr(begin, end - begin) : std::string();
}

} // namespace

// A match in either the name or the maker is enough, and matches keep the catalog's order. The
// search is trimmed first, so one made of spaces counts as empty and shows the whole catalog.
std::vector<PluginInfo> PluginRackView::filtered(const std::vector<PluginInfo>& catalog, const std::string& search) {
    const std::string needle = trimmed(search);
    if (needle.empty()) return catalog;
    std::vector<PluginInfo> shown;
    for (const auto& info : catalog)
        if (support::unicode::containsIgnoringCase(info.name, needle) ||
            support::unicode::containsIgnoringCase(info.manufacturer, needle))
            shown.push_back(info);
    return shown;
}

// The view is taken by value because the coroutine goes on after the call that started it has
// returned; a reference could dangle across the co_await.
runtime::Task<void> PluginRackView::load(PluginRackView view) {
    // A filled catalog or a scan under way ends the call at once, so body() can start this task
    // again without a second scan. `loading` is set before the coroutine first suspends, which
    // lets a later call see it. A scan that found nothing leaves the catalog empty, so the next
    // call scans again.
    if (!view.catalog->empty() || *view.loading) co_return;
    view.loading.set(true);
    PluginCatalogSource source = *view.source;
    // The source may leave out its queue, its scan or both. A missing queue is replaced by a new
    // serial one, a missing scan by a search of the model's audio unit registry.
    std::shared_ptr<runtime::Executor> queue =
        source.queue ? source.queue : runtime::makeSerialQueue("gg.varn.quendal.plugincatalog");
    auto registry = view.m->audioUnits();
    // The registry is fetched before the scan is posted and captured by value, so the work on the
    // queue doesn't reach into the view or the model. Without a registry the scan yields an empty
    // list.
    auto scan = source.scan ? source.scan : [registry] {
        return registry ? audiocore::PluginCatalog::effects(registry) : std::vector<PluginInfo>{};
    };
    auto start = [queue, scan](std::function<void(std::vector<PluginInfo>)> resume) {
        // The queue is held by its own work until the scan has run.
        queue->post([queue, scan, resume = std::move(resume)] { resume(scan()); });
    };
    auto awaiter = runtime::awaitCallback<std::vector<PluginInfo>>(start);
    std::vector<PluginInfo> found = co_await awaiter;
    // The catalog is filled before `loading` is cleared. In the other order a redraw between the
    // two could show "No effect plugins found." for a scan that did find some.
    view.catalog.set(std::move(found));
    view.loading.set(false);
}

Element PluginRackView::body() const {
    const auto slots = m->plugins(target);
    const std::size_t count = slots.size();
    std::vector<Element> rows;
    rows.reserve(count);
    // The slot's id serves as the key because a plugin's index changes when it is moved. Index and
    // count go along so that row() can tell the first and last rows.
    for (std::size_t i = 0; i < count; ++i) rows.push_back(row(slots[i], i, count).id(Key(slots[i].id.string())));
    // The task runs after this call has returned, so it holds a copy of the view instead of
    // `this`. The closures in the methods below do the same.
    auto self = *this;
    return VStack(
               leading, 8,
               {
                   HStack(center, 8, {SectionLabel("Effect plugins"), Spacer(), addMenu()}),
                   If(slots.empty(),
                      [] {
                          return Text(
                                     "None yet. Add compressors, de-essers, EQs, reverbs: any Audio Unit effect installed on this Mac, including Apple’s own.")
                              .font(Brand::caption)
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true);
                      }),
                   Group(std::move(rows)),
                   If(!slots.empty(),
                      [] {
                          return Text(
                                     "Plugins run in order, after the built-in processing. Their settings are saved with the chain, presets and recipes.")
                              .font(Brand::caption2)
                              .foregroundStyle(Color::secondary())
                              .fixedSize(false, true);
                      }),
               })
        .task([self]() { return load(self); });
}

Element PluginRackView::addMenu() const {
    auto self = *this;
    return Button("Add plugin", "plus",
                  [self] {
                      // Clearing the last search makes the popover open on the whole catalog.
                      self.search.set("");
                      self.choosing.set(true);
                  })
        .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
        .fixedSize()
        .popover(choosing.binding(), Edge::bottom, [self] { return self.popoverContent(); });
}

Element PluginRackView::popoverContent() const {
    auto self = *this;
    const auto shown = filteredPlugins();
    Element list = Empty();
    // `loading` is tested first because the catalog is empty during a scan, which the last branch
    // would report as no plugins found.
    if (*loading) {
        list = ProgressView("Looking for plugins…").font(Brand::caption);
    } else if (!shown.empty()) {
        std::vector<Element> entries;
        entries.reserve(shown.size());
        for (const auto& info : shown) entries.push_back(catalogRow(info).id(Key(info.id())));
        list = ScrollView(Axis::vertical, VStack(leading, 2, std::move(entries)), true).frame(std::nullopt, 300);
    } else {
        // No entries to show has two causes: an empty catalog means the scan found nothing, a
        // filled one means the search matched nothing.
        list = Text(catalog->empty() ? "No effect plugins found." : "No matching effects.")
                   .font(Brand::caption)
                   .foregroundStyle(Color::secondary());
    }
    return VStack(leading, 10,
                  {
                      HStack(center, 8,
                             {
                                 Text("Add effect").font(Brand::headline),
                                 Spacer(),
                                 Button("Done", [self] { self.choosing.set(false); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                                     .keyboardShortcut(KeyboardShortcut::cancelAction()),
                             }),
                      TextField("Search effects or makers", search.binding())
                          .textFieldStyle(TextFieldStyle::roundedBorder),
                      std::move(list),
                      Divider(),
                      Button("Rescan plugins",
                             [self] {
                                 // load() returns at once while the catalog has entries, so the
                                 // catalog must be emptied before the call. The button is disabled
                                 // during a scan because load() would then turn the call away. A
                                 // button's action can't await, hence the spawn on the main queue.
                                 self.catalog.set({});
                                 runtime::spawn(runtime::mainQueue(), load(self));
                             })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                          .disabled(*loading),
                  })
        .padding(14)
        .frame(340, std::nullopt)
        .tint(Brand::violetBright);
}

Element PluginRackView::catalogRow(const PluginInfo& info) const {
    auto self = *this;
    return Button(
               HStack(center, 8,
                      {
                          VStack(leading, 2,
                                 {
                                     Text(info.name).font(Brand::subheadline),
                                     Text(info.manufacturer).font(Brand::caption2).foregroundStyle(Color::secondary()),
                                 }),
                          Spacer(),
                          Image("plus").foregroundStyle(Brand::accentText),
                      })
                   .padding(EdgeInsets{6, 8, 6, 8})
                   .contentShape(Shape::rectangle()),
               [self, info] {
                   // `info` is captured by value: the list it comes from is local to
                   // popoverContent() and is gone by the time of the click.
                   self.choosing.set(false);
                   self.m->addPlugin(info, self.target);
               })
        .buttonStyle(BuiltinButtonStyle::plain)
        .accessibilityLabel("Add " + info.name + " by " + info.manufacturer);
}

Element PluginRackView::statusIndicator(const PluginSlot& slot) const {
    const auto& statuses = m->pluginStatus.get();
    auto it = statuses.find(slot.id);
    // A slot for which the model holds no status yet shows no indicator.
    if (it == statuses.end()) return Empty();
    switch (it->second.kind()) {
    case PluginStatus::Case::loading: return ProgressView().controlSize(ControlSize::mini);
    // Ready and enabled are separate: a plugin can be loaded while its switch is off, and the chip
    // is then left out because "Running" would be untrue.
    case PluginStatus::Case::ready: return slot.enabled ? Element(StatusChip("Running", StatusChip::good)) : Empty();
    case PluginStatus::Case::failed: return StatusChip("Not running", StatusChip::bad);
    }
    // Reached only if kind() holds a value outside the three cases; it gives the function a result
    // on that path too.
    return Empty();
}

// Draws one slot's card. The closures take the id, the target and the slot's flags by value, since
// `slot` belongs to a list local to body(). The model is captured by reference and must outlive
// the card.
Element PluginRackView::row(const PluginSlot& slot, std::size_t index, std::size_t count) const {
    AudioModel& model = *m;
    const PluginTarget t = target;
    const support::UUID id = slot.id;
    const auto& statuses = model.pluginStatus.get();
    auto status = statuses.find(id);
    // A slot without a status is neither ready nor failed: its editor button stays disabled and no
    // error text appears.
    const bool ready = status != statuses.end() && status->second.isReady();
    const bool failed = status != statuses.end() && status->second.isFailed();
    const bool enabled = slot.enabled, inProcess = slot.inProcess;

    // The switches read the flag captured at this draw and write to the model, so they show a
    // change once the model has taken it and the card is drawn again. The arrows are disabled at
    // the ends of the chain; with a single plugin both are, as index 0 is the first and 0 + 1
    // equals the count.
    Element line = HStack(
        center, 10,
        {
            Toggle(slot.name, Binding<bool>([enabled] { return enabled; },
                                            [&model, id, t](bool on) { model.setPluginEnabled(id, t, on); }))
                .toggleStyle(ToggleStyle::switchStyle)
                .labelsHidden()
                .controlSize(ControlSize::small),
            VStack(leading, 1,
                   {
                       Text(slot.name).font(Font::system(15, FontWeight::semibold, FontDesign::rounded)).lineLimit(1),
                       HStack(center, 6,
                              {
                                  Text(slot.manufacturer)
                                      .font(Brand::caption)
                                      .foregroundStyle(Color::secondary())
                                      .lineLimit(1),
                                  statusIndicator(slot),
                              }),
                   }),
            Spacer(4),
            Button(Image("slider.horizontal.3"), [&model, id, t] { model.openPluginEditor(id, t); })
                .buttonStyle(BuiltinButtonStyle::plain)
                .help("Open the plugin’s window")
                .accessibilityLabel("Open " + slot.name)
                .disabled(!ready),
            Button(Image("chevron.up"), [&model, id, t] { model.movePlugin(id, t, -1); })
                .buttonStyle(BuiltinButtonStyle::plain)
                .accessibilityLabel("Move " + slot.name + " up")
                .disabled(index == 0),
            Button(Image("chevron.down"), [&model, id, t] { model.movePlugin(id, t, 1); })
                .buttonStyle(BuiltinButtonStyle::plain)
                .accessibilityLabel("Move " + slot.name + " down")
                .disabled(index + 1 == count),
            Menu(Image("ellipsis.circle"),
                 {
                     Toggle("Run inside Norvane",
                            Binding<bool>([inProcess] { return inProcess; },
                                          [&model, id, t](bool on) { model.setPluginInProcess(id, t, on); })),
                     Divider(),
                     Button("Remove", ButtonRole::destructive, [&model, id, t] { model.removePlugin(id, t); }),
                 })
                .menuStyle(MenuStyle::borderlessButton)
                .menuIndicator(false)
                .accessibilityLabel("More for " + slot.name)
                .fixedSize(),
        });
    return BrandCard({
        std::move(line),
        If(failed,
           [&] {
               // `failed` is true only if the lookup found a status, so the iterator can be
               // dereferenced here; without that guard it might be the end iterator.
               return Text(status->second.message())
                   .font(Brand::caption)
                   .foregroundStyle(Color::red())
                   .fixedSize(false, true);
           }),
    });
}

} // namespace audioapp
