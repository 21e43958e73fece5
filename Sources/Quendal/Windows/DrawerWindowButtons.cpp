/*
 * Builds the drawer's grid of window buttons and reports what a click could not do. body() takes
 * the settings from the model, lets shown() pick and order the actions, then lays them out in rows
 * of perRow. A click goes to WindowModel::perform, and outcomeLine() turns its outcome into text
 * or nothing, which is kept in said and drawn under the grid.
 */
#include "Quendal/Windows/DrawerWindowButtons.h"

#include "Quendal/Seams/AppInfo.h"
#include "ViewKit/ViewKit.h"
#include "WindowCore/WindowAction.h"

namespace windows {

using namespace viewkit;
using Outcome = windowcore::WindowManager::Outcome;

std::vector<WindowAction> DrawerWindowButtons::shown(const WindowSettings& settings) {
    std::vector<WindowAction> out;
    const auto& wanted = settings.drawer();
    // Walks the full action list rather than the settings' own, so the order in which they name
    // actions has no effect and naming one twice still gives one button.
    for (WindowAction a : windowcore::allWindowActions)
        if (wanted.contains(a)) out.push_back(a);
    return out;
}

std::optional<std::string> DrawerWindowButtons::outcomeLine(Outcome outcome) {
    switch (outcome) {
    case Outcome::moved:
    case Outcome::unchanged: return std::nullopt;
    case Outcome::noWindow: return "No window to move: bring the window to the front first.";
    case Outcome::notTrusted: return std::string(seams::AppInfo::name) + " needs Accessibility to move windows.";
    case Outcome::noScreen: return "There is no other display to move the window to.";
    case Outcome::unreadable: return "The front window’s position could not be read.";
    case Outcome::refused: return "The front window did not move.";
    case Outcome::nothingToRestore: return "Nothing to restore: no button or shortcut moved this window yet.";
    }
    return std::nullopt;
}

Element DrawerWindowButtons::body() const {
    if (!features->isEnabled(quendalkit::Feature::windows)) return Empty();
    WindowModel* m = &model.get();
    const auto actions = shown(m->settings.get());
    if (actions.empty()) return Empty();
    // A click runs after body() has returned, so the closure copies the binding, the action and
    // the model pointer; the model must outlive the buttons.
    auto line = said.binding();
    std::vector<Element> rows;
    for (std::size_t start = 0; start < actions.size(); start += perRow) {
        std::vector<Element> row;
        // With 8 actions the starts are 0, 3 and 6; min ends the last row at index 8, leaving two
        // buttons and one filler.
        for (std::size_t i = start; i < std::min(actions.size(), start + perRow); ++i) {
            const WindowAction a = actions[i];
            row.push_back(Button(Text(std::string(windowcore::title(a)))
                                     .font(Brand::caption)
                                     .lineLimit(1)
                                     .frame(FrameSpec{.maxWidth = infinity}),
                                 [m, a, line] { line.set(outcomeLine(m->perform(a).outcome)); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                              .frame(FrameSpec{.maxWidth = infinity})
                              .id(Key(std::string(windowcore::rawValue(a)))));
        }
        // A short last row keeps the columns of the rows above.
        for (std::size_t i = row.size(); i < std::size_t(perRow); ++i)
            row.push_back(Rectangle().fill(Color::clear()).frame(FrameSpec{.maxWidth = infinity, .maxHeight = 0}));
        rows.push_back(HStack(center, 6, Children(std::move(row))));
    }
    // A later click that succeeds sets said to nullopt, which drops this row.
    if (const auto& text = *said)
        rows.push_back(Text(*text).font(Brand::caption2).foregroundStyle(Color::secondary()).fixedSize(false, true));
    return VStack(leading, 6, Children(std::move(rows))).padding(EdgeInsets{0, 16, 8, 16});
}

} // namespace windows
