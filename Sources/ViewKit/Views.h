#pragma once
// The views pages are built from. Each function returns an Element; combine them with the
// modifiers of Element.h.
//
//     VStack(leading, 14, {
//         PanelHeader("fork.knife", "Recipes"),
//         Text("No recipes yet").font(Font::system(15, FontWeight::semibold, FontDesign::rounded)),
//         Button("Save this setup as a recipe", [actions] { actions.newRecipe(); }),
//     })

#include <concepts>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ViewKit/Element.h"

namespace viewkit {

// Alignment names usable wherever a horizontal, vertical or two-axis alignment is asked for:
// VStack(leading, ...), HStack(top, ...), ZStack(topLeading, ...), .frame(..., leading).
struct LeadingTag {
    constexpr operator HorizontalAlignment() const { return HorizontalAlignment::leading; }
    constexpr operator Alignment() const { return Alignment::leading(); }
};
struct TrailingTag {
    constexpr operator HorizontalAlignment() const { return HorizontalAlignment::trailing; }
    constexpr operator Alignment() const { return Alignment::trailing(); }
};
struct CenterTag {
    constexpr operator HorizontalAlignment() const { return HorizontalAlignment::center; }
    constexpr operator VerticalAlignment() const { return VerticalAlignment::center; }
    constexpr operator Alignment() const { return Alignment::center(); }
};
struct TopTag {
    constexpr operator VerticalAlignment() const { return VerticalAlignment::top; }
    constexpr operator Alignment() const { return Alignment::top(); }
};
struct BottomTag {
    constexpr operator VerticalAlignment() const { return VerticalAlignment::bottom; }
    constexpr operator Alignment() const { return Alignment::bottom(); }
};
inline constexpr LeadingTag leading{};
inline constexpr TrailingTag trailing{};
inline constexpr CenterTag center{};
inline constexpr TopTag top{};
inline constexpr BottomTag bottom{};
inline constexpr VerticalAlignment firstTextBaseline = VerticalAlignment::firstTextBaseline;
inline constexpr VerticalAlignment lastTextBaseline = VerticalAlignment::lastTextBaseline;
inline constexpr Alignment topLeading = Alignment::topLeading();
inline constexpr Alignment topTrailing = Alignment::topTrailing();
inline constexpr Alignment bottomLeading = Alignment::bottomLeading();
inline constexpr Alignment bottomTrailing = Alignment::bottomTrailing();

// A list of child views: `{a, b, c}` or a std::vector<Element>.
class Children {
  public:
    Children() = default;
    Children(std::initializer_list<Element> items) : items_(items) {}  // NOLINT
    Children(std::vector<Element> items) : items_(std::move(items)) {} // NOLINT
    Children(Element single) { items_.push_back(std::move(single)); }  // NOLINT
    template <class V>
    requires std::derived_from<std::decay_t<V>, View> Children(V&& view) {
        items_.emplace_back(std::forward<V>(view));
    } // NOLINT
    const std::vector<Element>& items() const { return items_; }
    std::vector<Element>& items() { return items_; }

  private:
    std::vector<Element> items_;
};

// ---- containers

Element VStack(Children children);
Element VStack(HorizontalAlignment alignment, Children children);
Element VStack(double spacing, Children children);
Element VStack(HorizontalAlignment alignment, double spacing, Children children);
Element HStack(Children children);
Element HStack(VerticalAlignment alignment, Children children);
Element HStack(double spacing, Children children);
Element HStack(VerticalAlignment alignment, double spacing, Children children);
Element ZStack(Children children);
Element ZStack(Alignment alignment, Children children);
// Children that sit directly in the enclosing container (like a function returning several views).
Element Group(Children children);
// Nothing: an empty view that takes no space.
Element Empty();
// `content` when `condition` holds, else nothing.
Element If(bool condition, Element content);
template <class F>
requires std::is_invocable_v<F> Element If(bool condition, F content) {
    return condition ? Element(content()) : Empty();
}
Element ScrollView(Element content);
Element ScrollView(Axis axis, Element content, bool showsIndicators = true);
// Shows the first child that fits the space offered along `axis`.
Element ViewThatFits(Axis axis, Children candidates);
// Children placed by a custom layout (see Layout.h).
Element CustomLayout(std::shared_ptr<const Layout> layout, Children children);
// Children in rows that wrap onto the next line when the width runs out (FlowLayout).
Element Flow(double spacing, Children children);

// One child per item, identified by `idOf(item)`: a rebuild keeps each item's view (and its
// state) with the item, wherever it moves in the list.
template <class Range, class IdFn, class Build> Element ForEach(const Range& items, IdFn idOf, Build build) {
    auto d = std::make_shared<Desc>();
    d->kind = Kind::fragment;
    for (const auto& item : items) {
        Element e = Element(build(item)).id(Key(idOf(item)));
        d->children.push_back(descOf(e));
    }
    return Element(std::move(d));
}
Element lazyStack(HorizontalAlignment alignment, double spacing, std::shared_ptr<const LazyRows> rows);
// A vertical stack for long lists in a ScrollView: only the rows in or near the visible part
// (LazyStack::margin points either side) are built and laid out, one per item, identified by
// `idOf(item)`; `build(item)` or `build(item, index)` makes a row. The others count with their measured height once
// they have been shown, else with the mean of the measured ones, else with `estimatedRowHeight`. A row that leaves the
// built range goes with its view state; built again, it has the same identity and fresh state.
// `.scrollTo(id)` on the scroll view builds the row with that id and scrolls to it. Outside a
// scroll view every row is built.
template <class Range, class IdFn, class Build>
Element LazyVStack(HorizontalAlignment alignment, double spacing, double estimatedRowHeight, const Range& items,
                   IdFn idOf, Build build) {
    using Item = std::decay_t<decltype(*std::begin(items))>;
    auto kept = std::make_shared<const std::vector<Item>>(std::begin(items), std::end(items));
    auto rows = std::make_shared<LazyRows>();
    rows->keys.reserve(kept->size());
    for (const auto& item : *kept) rows->keys.emplace_back(idOf(item));
    rows->estimatedHeight = estimatedRowHeight;
    rows->build = [kept, idOf = std::move(idOf), build = std::move(build)](std::size_t i) {
        const Item& item = (*kept)[i];
        if constexpr (std::is_invocable_v<const Build&, const Item&, std::size_t>)
            return descOf(Element(build(item, i)).id(Key(idOf(item))));
        else return descOf(Element(build(item)).id(Key(idOf(item))));
    };
    return lazyStack(alignment, spacing, std::move(rows));
}
// One child per index 0..<count, identified by its position.
template <class Build>
requires std::is_invocable_v<Build, std::size_t> Element ForEach(std::size_t count, Build build) {
    auto d = std::make_shared<Desc>();
    d->kind = Kind::fragment;
    for (std::size_t i = 0; i < count; ++i) d->children.push_back(descOf(Element(build(i))));
    return Element(std::move(d));
}

// ---- content

Element Text(std::string text);
// One text that begins with a lead-in drawn semibold ("Microphone: " before "Equalizer, Gate"),
// wrapping as one.
Element LeadInText(std::string leadIn, std::string rest);
Element Image(std::string systemName);
// A bitmap at its own size in points; `.resizable()` with `.scaledToFit()` / `.scaledToFill()`
// to size it, `.clipped()` to cut what a fill overflows.
Element Image(const BitmapImage& bitmap);
Element Label(std::string title, std::string systemImage);
Element Spacer(double minLength = 0);
Element Divider();
Element Rectangle();
Element RoundedRectangle(double cornerRadius, bool continuous = true);
Element Capsule(bool continuous = true);
Element Circle();
Element ShapeView(Shape shape);
// An indeterminate spinner.
Element ProgressView(std::string label = {});
// A determinate bar: value of total.
Element ProgressView(double value, double total = 1.0, std::string label = {});
// Custom drawing: `draw(painter, size)` paints the node's area.
Element Canvas(std::function<void(Painter&, Size)> draw);
// Content built from the size the node is given.
Element GeometryReader(std::function<Element(Size)> content);
// Content rebuilt every `interval` seconds while shown, given the current time (seconds since
// 2001); with `start`, the rebuilds fall on start + k * interval.
Element TimelineView(double interval, std::function<Element(double now)> content,
                     std::optional<double> start = std::nullopt);

// ---- controls

Element Button(std::string title, std::function<void()> action);
Element Button(std::string title, ButtonRole role, std::function<void()> action);
Element Button(std::string title, std::string systemImage, std::function<void()> action);
Element Button(Element label, std::function<void()> action);
Element Button(Element label, ButtonRole role, std::function<void()> action);
Element Link(std::string title, std::string url);
// A menu of items: Buttons, Dividers, Toggles and nested Menus (submenus).
Element Menu(std::string title, Children items);
Element Menu(Element label, Children items);
Element Toggle(std::string title, Binding<bool> isOn);
Element Toggle(Element label, Binding<bool> isOn);
Element Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step = std::nullopt,
               std::function<void(bool editing)> onEditingChanged = {});
Element Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step = 1);
Element Stepper(std::string title, Binding<double> value, double minimum, double maximum, double step = 1);
Element TextField(std::string placeholder, Binding<std::string> text, Axis axis = Axis::horizontal);
Element SecureField(std::string placeholder, Binding<std::string> text);
// Expandable content under a label; the label row toggles `isExpanded`.
Element DisclosureGroup(Binding<bool> isExpanded, Element label, Children content);
Element DisclosureGroup(std::string title, Binding<bool> isExpanded, Children content);

// One entry of a picker: the value it stands for and what it shows.
template <class T> struct Option {
    T value;
    std::string title;
    std::string symbol = {};
};

Element pickerElement(Element label, std::vector<PickerOption> options, std::function<int()> selected,
                      std::function<void(int)> select);

// A choice among options bound to `selection`; shown as a pop-up menu by default, or as
// segments with `.pickerStyle(PickerStyle::segmented)`.
template <class T> Element Picker(std::string title, Binding<T> selection, std::vector<Option<T>> options) {
    std::vector<PickerOption> shown;
    shown.reserve(options.size());
    for (const auto& o : options) shown.push_back({o.title, o.symbol});
    auto values = std::make_shared<std::vector<T>>();
    for (auto& o : options) values->push_back(std::move(o.value));
    auto selected = [selection, values]() -> int {
        const T current = selection.get();
        for (std::size_t i = 0; i < values->size(); ++i)
            if ((*values)[i] == current) return static_cast<int>(i);
        return -1;
    };
    auto select = [selection, values](int i) {
        if (i >= 0 && static_cast<std::size_t>(i) < values->size())
            selection.set((*values)[static_cast<std::size_t>(i)]);
    };
    return pickerElement(Text(std::move(title)), std::move(shown), std::move(selected), std::move(select));
}

} // namespace viewkit
