/*
 * Draws the picker from its model and sends clicks, typing and keys back to it. The view keeps no
 * copy of the list: the header's bindings and the rows' taps call the model, and the body is built
 * from what the model then publishes. On appearing it installs a key monitor that offers each
 * key-down to the model's key table, and on disappearing it removes it. Image rows decode their
 * files on one serial queue away from the main one and show a placeholder until the result is in.
 */
#include "Quendal/Clipboard/PickerView.h"

#include "Support/Unicode.h"

#include "Platform/Events/LocalEventMonitor.h"
#include "Quendal/Clipboard/ClipboardController.h"
#include "Runtime/Runtime.h"
#include "Runtime/Task.h"
#include "ViewKit/ViewKit.h"

#include <mutex>

namespace clipboardapp {

using namespace viewkit;
using clipboardcore::ClipItem;
using clipboardcore::ClipKind;
using clipboardcore::ClipListFilter;

namespace {

// One queue for decoding thumbnails, for the runtime in use.
std::shared_ptr<runtime::Executor> thumbnailQueue() {
    // The queue is made on first use and made again when another runtime has become current, so
    // work is not posted to a queue belonging to an earlier one. `owner` serves only to compare
    // addresses and is never dereferenced. The lock covers both, as they must change together.
    static std::mutex lock;
    static runtime::Runtime* owner = nullptr;
    static std::shared_ptr<runtime::Executor> queue;
    std::lock_guard guard(lock);
    if (!queue || owner != &runtime::current()) {
        owner = &runtime::current();
        queue = runtime::makeSerialQueue("gg.varn.quendal.clipboard.thumbnails");
    }
    return queue;
}

Element hint(const std::string& key, const std::string& label) {
    return HStack(center, 4,
                  {
                      Text(key)
                          .font(Brand::caption.monospaced())
                          .lineLimit(1)
                          .fixedSize()
                          .padding(Edge::horizontal, 4)
                          .background(RoundedRectangle(3).fill(Color::quaternary())),
                      Text(label).lineLimit(1).fixedSize(),
                  });
}

std::string trimmed(const std::string& s) { return support::unicode::trimmedASCII(s); }

// "now", "5 min ago", "3 h ago", "2 days ago": the time since `then`.
std::string relative(double then, double now) {
    // A time ahead of `now` counts as zero and reads "now" instead of giving a negative age.
    double s = std::max(0.0, now - then);
    if (s < 60) return "now";
    // The casts round down: 3599 seconds gives "59 min ago" and 7199 gives "1 h ago".
    if (s < 3600) return std::to_string(static_cast<int>(s / 60)) + " min ago";
    if (s < 86400) return std::to_string(static_cast<int>(s / 3600)) + " h ago";
    // At least 1 here, since anything under 86400 seconds has returned already: 172799 seconds is
    // still "1 day ago", 172800 is "2 days ago".
    int days = static_cast<int>(s / 86400);
    return days == 1 ? "1 day ago" : std::to_string(days) + " days ago";
}

} // namespace

// ---------------------------------------------------------------- PickerView

PickerView::PickerView(std::shared_ptr<PickerModel> m) : model(this, m), shared_(std::move(m)) {}

// Only Command and Shift are carried over. Other modifiers are lost here, so the key table cannot
// tell Control-Return from Return.
PickerModel::Key PickerView::key(const KeyEvent& event) {
    return PickerModel::Key{event.keyCode, event.charactersIgnoringModifiers,
                            (event.modifierFlags & keyflag::command) != 0, (event.modifierFlags & keyflag::shift) != 0};
}

Element PickerView::header() const {
    // The bindings capture the shared pointer by value, not `this`, so they stay usable after this
    // view object is gone.
    auto m = shared_;
    // Filled in the order of `allClipListFilters`, the same order `cycleFilter` steps through, so
    // Tab moves the segmented control one segment at a time.
    std::vector<Option<ClipListFilter>> filters;
    for (ClipListFilter f : clipboardcore::allClipListFilters)
        filters.push_back({f, std::string(clipboardcore::id(f))});
    // Both bindings write through the model's setters rather than the fields, because the setters
    // are what start a new listing.
    return HStack(center, 8,
                  {
                      Image("magnifyingglass").foregroundStyle(Color::secondary()),
                      TextField("Search clipboard",
                                Binding<std::string>([m] { return m->query(); },
                                                     [m](std::string q) { m->setQuery(std::move(q)); }))
                          .textFieldStyle(TextFieldStyle::plain)
                          .font(Brand::title3)
                          .focused(focused.binding()),
                      Picker("Filter",
                             Binding<ClipListFilter>([m] { return m->filter(); },
                                                     [m](ClipListFilter f) { m->setFilter(f); }),
                             std::move(filters))
                          .pickerStyle(PickerStyle::segmented)
                          .labelsHidden()
                          .frame(270, std::nullopt),
                  })
        .padding(12);
}

Element PickerView::list() const {
    const auto& items = model->items();
    // Before the first listing lands an empty list says nothing about the history.
    if (!model->hasListed()) return VStack(center, 0, {Spacer()}).maxWidth();
    // Reached only after a listing has landed, so an empty list is now a real answer; the wording
    // depends on whether there is a search text.
    if (items.empty()) {
        return VStack(center, 0,
                      {
                          Spacer(),
                          Text(model->query().empty() ? "Nothing copied yet" : "No matches")
                              .foregroundStyle(Color::secondary()),
                          Spacer(),
                      })
            .maxWidth(Alignment::center()); // an empty state stands in the middle of the list
    }
    auto m = shared_;
    // The selection and the folder are read once and captured by value, because rows are built
    // later, as they come near the visible part.
    const auto selected = model->selected();
    const auto imagesDir = m->imagesDir();
    // Rows are built only near the visible part; the ⌘-digit labels go by the place in the list.
    auto rows = LazyVStack(
        leading, 2, ClipRow::estimatedHeight, items, [](const ClipItem& item) { return std::to_string(item.id); },
        [m, selected, imagesDir](const ClipItem& item, std::size_t i) {
            // `i` is the place in the whole list, not among the rows built, so the labels stay
            // right after scrolling. Comparing an empty selection with an id gives false, so no
            // row is then marked.
            return make<ClipRow>(item, i, selected == item.id, imagesDir)
                .contentShape(Shape::rectangle())
                .onTapGesture(2, [m, item] { m->chooseFromClick(item); })
                .onTapGesture(1, [m, id = item.id] { m->select(id); });
        });
    std::optional<Key> target;
    // The key must be spelled exactly like the row keys above, the id as decimal text, or the
    // scroll view has nothing to match. Until `onAppear` sets `shown` there is no target.
    if (selected && *shown) target = Key(std::to_string(*selected));
    return ScrollView(Axis::vertical, std::move(rows).padding(6), true).scrollTo(target);
}

// These hints are plain text with no link to the key table, so a key changed in
// `PickerModel::handle` must be changed here too.
Element PickerView::footer() const {
    return HStack(center, 14,
                  {
                      hint("↩", "paste"),
                      hint("⇧↩", "plain text"),
                      hint("⌘P", "pin"),
                      hint("⌘⌫", "delete"),
                      hint("⇥", "filter"),
                      hint("⌘1–9", "quick"),
                      Spacer(),
                  })
        .font(Brand::caption)
        .foregroundStyle(Color::secondary())
        .padding(EdgeInsets{7, 12, 7, 12});
}

Element PickerView::body() const {
    auto m = shared_;
    return VStack(leading, 0, {header(), Divider(), list(), Divider(), footer()})
        .frame(width, height)
        .background(RoundedRectangle(14).fill(Color(Color::Semantic::windowBackground)))
        .overlay(RoundedRectangle(14).strokeBorder(Color::white().opacity(0.12), 1))
        .clipShape(Shape::roundedRectangle(14))
        .onAppear([self = *this] {
            // The handler works on a copy of the view, so it does not depend on `this` still
            // existing when it runs.
            self.focused.set(true);
            self.shown.set(true);
            // The picker's keys go to its key table before the search field sees them; what the
            // table does not take reaches the field.
            namespace ev = platform::events;
            // The monitor is registered outside the view, so it holds the model weakly and does
            // not prolong its life.
            std::weak_ptr<PickerModel> weak = self.shared_;
            auto token = ev::localEventMonitors().addLocalMonitor(
                ev::eventMaskBit(ev::SystemEventType::keyDown),
                [weak](const ev::AppEvent& e) -> std::optional<ev::AppEvent> {
                    auto model = weak.lock();
                    // The event is passed on untouched when the model is gone or another window is
                    // key, so typing in the app's other windows does not drive the picker.
                    if (!model || (model->isKeyWindow && !model->isKeyWindow())) return e;
                    // Returning nothing swallows the event. Plain Backspace, for example, is not
                    // taken by `handle`, so it goes on and edits the search text.
                    if (model->handle(key(e))) return std::nullopt;
                    return e;
                });
            // The token is kept in the view's state because `onDisappear` runs on a different copy
            // of the view and needs it to remove the monitor.
            self.keyMonitor.set(token);
        })
        .onDisappear([self = *this] {
            // The first star reads the state, the second the token inside it. Clearing it
            // afterwards means a second disappearance does not remove the same monitor twice.
            if (*self.keyMonitor) platform::events::localEventMonitors().removeMonitor(**self.keyMonitor);
            self.keyMonitor.set(std::nullopt);
        });
}

// ---------------------------------------------------------------- ClipRow

ClipRow::ClipRow(ClipItem item, std::size_t index, bool selected, std::filesystem::path imagesDir)
    : item_(std::move(item)), index_(index), selected_(selected), imagesDir_(std::move(imagesDir)) {}

// A title wins whenever there is one, and is shown as it stands; only the preview that replaces a
// missing title is trimmed.
std::string ClipRow::title(const ClipItem& item) {
    // Copied by another app: it may stand beside the row's own words, so it orders only itself.
    return support::unicode::isolated(item.title ? *item.title : trimmed(item.preview));
}

Element ClipRow::body() const {
    Element leadingArea;
    switch (item_.kind) {
    case ClipKind::text: leadingArea = Image(item_.hasRich ? "textformat" : "text.alignleft"); break;
    case ClipKind::image: leadingArea = make<ThumbnailView>(item_.imageFile, imagesDir_); break;
    // One file, or an empty file list, gets the single sheet; two or more get the stacked one.
    case ClipKind::files: leadingArea = Image(item_.files.size() < 2 ? "doc" : "doc.on.doc"); break;
    }
    std::vector<Element> detail;
    if (item_.isSnippet)
        detail.push_back(
            Text("snippet").padding(Edge::horizontal, 4).background(Capsule().fill(Color::blue().opacity(0.2))));
    if (item_.sourceApp) detail.push_back(Text(*item_.sourceApp));
    // Only the number is captured, so the timeline's function does not depend on the row. It
    // computes the age from the `now` it is handed, which lets the text move on while the picker
    // stays open without a new listing.
    const double used = item_.lastUsedAt.seconds;
    detail.push_back(TimelineView(60, [used](double now) { return Text(relative(used, now)); }));
    // Shown from the second use on: a count of 1 adds nothing, a count of 3 reads "×3".
    if (item_.useCount >= 2) detail.push_back(Text("×" + std::to_string(item_.useCount)));

    return HStack(center, 10,
                  {
                      leadingArea.font(Brand::title3).foregroundStyle(Color::secondary()).frame(44, 34),
                      VStack(leading, 2,
                             {
                                 Text(title(item_))
                                     .font(Brand::callout)
                                     .lineLimit(2)
                                     .frame(FrameSpec{.maxWidth = infinity, .alignment = leading}),
                                 HStack(center, 6, Children(std::move(detail)))
                                     .font(Brand::caption2)
                                     .foregroundStyle(Color::secondary()),
                             }),
                      If(item_.pinned,
                         [] { return Image("pin.fill").font(Brand::caption).foregroundStyle(Color::orange()); }),
                      If(index_ <= 8,
                         [this] {
                             // `index_` counts from 0, so places 0 to 8 read ⌘1 to ⌘9. This must
                             // agree with `handleChoice`, which subtracts 1 from the digit.
                             return Text("⌘" + std::to_string(index_ + 1))
                                 .font(Brand::caption2.monospaced())
                                 .foregroundStyle(Color::tertiary());
                         }),
                  })
        .padding(EdgeInsets{5, 8, 5, 8})
        .background(RoundedRectangle(8).fill(selected_ ? Color::accent().opacity(0.22) : Color::clear()));
}

// ---------------------------------------------------------------- ThumbnailView

ThumbnailView::ThumbnailView(std::optional<std::string> file, std::filesystem::path imagesDir)
    : file_(std::move(file)), imagesDir_(std::move(imagesDir)) {}

// Static, so it can run on the thumbnail queue without touching the view. A file that cannot be
// loaded gives none.
std::optional<BitmapImage> ThumbnailView::thumb(const std::filesystem::path& file) {
    auto image = BitmapImage::fromFile(file, 2);
    if (!image) return std::nullopt;
    return image->thumbnail(maxPixelSize);
}

Element ThumbnailView::body() const {
    // The placeholder covers three cases alike: no file name, a decode still under way and a
    // decode that failed.
    Element content = *image ? Image(**image).resizable().scaledToFill().accessibilityHidden(true)
                             : Image("photo").foregroundStyle(Color::secondary());
    // The task can outlast this view object, so it works on a copy rather than on `this`.
    auto self = *this;
    return ZStack(center, {content})
        .clipShape(Shape::roundedRectangle(4))
        .task(
            [self]() -> runtime::Task<void> {
                if (!self.file_) co_return;
                // Only plain names inside the images folder are read.
                std::filesystem::path name(*self.file_);
                // "a.png" passes; "sub/a.png" and "/a.png" have a parent path and end the task.
                // The absolute form matters because joining a folder with an absolute path drops
                // the folder. "." and ".." have no parent path, so they are tested by name.
                if (name.has_parent_path() || name.empty() || name == "." || name == "..") co_return;
                const std::filesystem::path path = self.imagesDir_ / name;
                auto queue = thumbnailQueue();
                // Turns the queue's callback into something the coroutine can await: the decode is
                // posted, and `resume` hands its result back to the suspended task. The inner
                // function copies `path` and `resume`, since it runs after this one has returned.
                auto decode = [queue, path](std::function<void(std::optional<BitmapImage>)> resume) {
                    queue->post([path, resume] { resume(thumb(path)); });
                };
                std::optional<BitmapImage> loaded = co_await runtime::awaitCallback<std::optional<BitmapImage>>(decode);
                // Set even when nothing was decoded, which leaves or brings back the placeholder.
                self.image.set(std::move(loaded));
            },
            Key(file_.value_or("")));
}

} // namespace clipboardapp
