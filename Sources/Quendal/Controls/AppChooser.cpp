/*
 * Lists the installed applications in a searchable sheet and hands one bundle identifier, or none,
 * to a callback. The list is not stored: drawing and the arrow keys both rebuild it from the
 * workspace and the current query, so the two agree on what is shown. The selection is kept as a
 * bundle path, and the identifier to answer with is looked up from it among the shown rows. The
 * buttons, a double click and the view's disappearance all end in one shared answer record, whose
 * flag lets only the first of them call back.
 */
#include "Quendal/Controls/AppChooser.h"

#include <algorithm>
#include <set>

#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

namespace controls {

using namespace viewkit;

namespace {

// The folders of the Applications folder the panel shows, and what each is called there.
struct Folder {
    std::string_view path;
    std::string_view name;
};
// Parents are compared as whole strings, so a subfolder counts only when it has its own line here.
constexpr Folder applicationFolders[] = {
    {"/Applications", "Applications"},
    {"/System/Applications", "Applications"},
    {"/Applications/Utilities", "Utilities"},
    {"/System/Applications/Utilities", "Utilities"},
};

// Only a bundle lying directly in a listed folder counts: "/Applications/Utilities/Terminal.app"
// gives "Utilities", while "/Applications/Suite/Tool.app" has the parent "/Applications/Suite" and
// gives none. The returned view points at a literal in the table, not into the argument, so it may
// outlive the path.
std::optional<std::string_view> folderOf(const std::string& bundlePath) {
    const auto slash = bundlePath.rfind('/');
    if (slash == std::string::npos || !bundlePath.ends_with(".app")) return std::nullopt;
    const std::string_view parent(bundlePath.data(), slash);
    for (const auto& f : applicationFolders)
        if (parent == f.path) return f.name;
    return std::nullopt;
}

} // namespace

AppChooser::AppChooser(std::shared_ptr<platform::workspace::Workspace> workspace, Done done)
    : dismiss(this, env::dismiss), workspace_(std::move(workspace)),
      answer_(std::make_shared<Answer>(Answer{std::move(done)})) {}

std::vector<AppChooser::Entry> AppChooser::entries(const platform::workspace::Workspace& workspace) {
    std::vector<Entry> out;
    std::set<std::string> paths;
    for (const auto& app : workspace.installedApplications()) {
        const auto folder = folderOf(app.path);
        // The insert comes last, so an app skipped for its folder or its empty identifier does not
        // claim its path. A second app with a path already taken fails the insert and is dropped.
        if (!folder || app.bundleIdentifier.empty() || !paths.insert(app.path).second) continue;
        // The identifier is known to be non-empty here, so an entry always has a name to show,
        // sort and search by.
        out.push_back({app.path, app.bundleIdentifier, app.displayName.empty() ? app.bundleIdentifier : app.displayName,
                       std::string(*folder)});
    }
    const support::unicode::NameOrder order("en");
    // Stable, so apps whose names compare equal keep the order the workspace listed them in.
    std::stable_sort(out.begin(), out.end(), [&](const Entry& a, const Entry& b) { return order(a.name, b.name); });
    return out;
}

std::vector<AppChooser::Entry> AppChooser::matching(const std::vector<Entry>& all, const std::string& query) {
    if (query.empty()) return all;
    // Both sides are lowercased and the query may sit anywhere in the name: "FAR" finds "Safari".
    // The query is not trimmed, so a space in it has to match too.
    const std::string wanted = support::unicode::lowercased(query);
    std::vector<Entry> out;
    for (const auto& e : all)
        if (support::unicode::lowercased(e.name).find(wanted) != std::string::npos) out.push_back(e);
    return out;
}

void AppChooser::choose(std::optional<std::string> bundleIdentifier) const {
    if (answer_->given) return;
    // Set before dismissing, because the disappearance handler tests the same flag and would
    // otherwise answer none ahead of the real choice.
    answer_->given = true;
    // Moved into a local, so the shared record lets go of the callback and the call below needs
    // nothing from the view once the sheet has been dismissed.
    auto done = std::move(answer_->done);
    (*dismiss)();
    if (done) done(std::move(bundleIdentifier));
}

// Moves the selection by `by` rows within the filtered list. The key counts as handled even when
// the list is empty or the selection is already at an end.
KeyResult AppChooser::move(int by) const {
    const auto shown = matching(workspace_ ? entries(*workspace_) : std::vector<Entry>{}, *query);
    if (shown.empty()) return KeyResult::handled;
    // A selected app that the query has filtered out is not found here and is treated as no
    // selection.
    auto at = std::find_if(shown.begin(), shown.end(), [&](const Entry& e) { return *selected == e.path; });
    // With no selection the start lies just outside the list, so one step lands on an end: in five
    // rows, down goes from -1 to 0 and up goes from 5 to 4.
    std::ptrdiff_t i =
        at == shown.end() ? (by > 0 ? -1 : static_cast<std::ptrdiff_t>(shown.size())) : at - shown.begin();
    // Stops at the ends instead of wrapping: up from row 0 gives -1, which is clamped back to 0.
    i = std::clamp<std::ptrdiff_t>(i + by, 0, static_cast<std::ptrdiff_t>(shown.size()) - 1);
    selected.set(shown[static_cast<std::size_t>(i)].path);
    return KeyResult::handled;
}

Element AppChooser::row(const Entry& entry) const {
    const bool isSelected = *selected == entry.path;
    auto self = *this;
    // The simulated Mac keeps no icon images: each app shows its initial on a tile.
    const auto letters = support::unicode::graphemes(entry.name);
    // Takes the first grapheme, not the first byte, so an accented letter or an emoji stays whole.
    const std::string initial = letters.empty() ? "?" : support::unicode::uppercased(letters.front());
    return HStack(center, 10,
                  {
                      ZStack({
                                 RoundedRectangle(6).fill(isSelected ? Color::white().opacity(0.25)
                                                                     : Brand::violetBright.opacity(0.18)),
                                 Text(initial)
                                     .font(Font::system(13, FontWeight::semibold))
                                     .foregroundStyle(isSelected ? Color::white() : Brand::accentText),
                             })
                          .frame(24, 24),
                      Text(entry.name)
                          .font(Brand::callout)
                          .foregroundStyle(isSelected ? Color::white() : Color::primary()),
                      Spacer(),
                      Text(entry.folder)
                          .font(Brand::caption)
                          .foregroundStyle(isSelected ? Color::white().opacity(0.85) : Color::secondary()),
                  })
        .padding(EdgeInsets{5, 10, 5, 10})
        .background(RoundedRectangle(6).fill(isSelected ? Color::accent() : Color::clear()))
        .contentShape(Shape::rectangle())
        .onTapGesture(2, [self, id = entry.bundleIdentifier] { self.choose(id); })
        .onTapGesture([self, path = entry.path] { self.selected.set(path); })
        .accessibilityLabel(entry.name)
        .id(Key(entry.path));
}

Element AppChooser::body() const {
    const auto shown = matching(workspace_ ? entries(*workspace_) : std::vector<Entry>{}, *query);
    // Looked up among the shown rows only. When the query hides the selected app this stays empty
    // and "Open" is disabled, though the path remains selected and counts again once the app is
    // back in the list.
    std::optional<std::string> chosenID;
    for (const auto& e : shown)
        if (*selected == e.path) chosenID = e.bundleIdentifier;
    std::vector<Element> rows;
    for (const auto& e : shown) rows.push_back(row(e));
    if (rows.empty())
        rows.push_back(Text(query->empty() ? "No apps are installed." : "No app matches “" + *query + "”.")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary())
                           .padding(10));
    auto self = *this;
    return VStack(leading, 12,
                  {
                      HStack(center, 8,
                             {
                                 Image("folder").foregroundStyle(Color::secondary()),
                                 Text("Applications").font(Brand::title3),
                                 Spacer(),
                             }),
                      TextField("Search", query.binding())
                          .textFieldStyle(TextFieldStyle::roundedBorder)
                          .focused(searchFocused.binding()),
                      ScrollView(VStack(leading, 2, Children(std::move(rows))).padding(4))
                          .scrollTo(*selected ? std::optional<Key>(Key(**selected)) : std::nullopt)
                          .frame(std::nullopt, listHeight)
                          .background(RoundedRectangle(8).fill(Color(Color::Semantic::controlBackground)))
                          .overlay(RoundedRectangle(8).strokeBorder(Color::gray().opacity(0.3), 1)),
                      HStack(center, 8,
                             {
                                 Spacer(),
                                 Button("Cancel", ButtonRole::cancel, [self] { self.choose(std::nullopt); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                                 Button("Open", [self, chosenID] { self.choose(chosenID); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction())
                                     .disabled(!chosenID),
                             }),
                  })
        .padding(20)
        .frame(width, std::nullopt, Alignment::leading())
        .onKeyPress([self](const KeyEvent& e) {
            // Only the two arrows are taken; other keys are reported as ignored.
            if (e.keyCode == keycode::downArrow) return self.move(+1);
            if (e.keyCode == keycode::upArrow) return self.move(-1);
            return KeyResult::ignored;
        })
        .onAppear([self] { self.searchFocused.set(true); })
        // Closed without an answer (Escape, the window going away): nothing was chosen.
        .onDisappear([answer = answer_] {
            // After choose() the flag is already set and this does nothing. It captures the answer
            // record alone, which is all it needs once the view is going away.
            if (answer->given) return;
            answer->given = true;
            if (auto done = std::move(answer->done)) done(std::nullopt);
        });
}

} // namespace controls
