#pragma once
// Element: a view description with value semantics and chainable modifiers.
//
//     Text("Recipes").font(Brand::title3).foregroundStyle(Color::secondary())
//
// Modifiers return a new Element; on a temporary they reuse it, on a named element they copy
// it, so `auto a = base.bold();` leaves `base` as it was.

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ViewKit/Node.h"

namespace viewkit {

class View;

namespace detail {
std::uint64_t typeHash(const std::type_info& t);
template <class V> std::shared_ptr<View> cloneViewAs(const View& v);
template <class T> bool equalErased(const void* a, const void* b) {
    return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}
// Turns a function returning runtime::Task<void> into a TaskStarter (defined in ViewKit/Task.h).
template <class F> TaskStarter taskStarter(F make);
} // namespace detail

class Element {
  public:
    Element() = default; // nothing (an empty view)
    explicit Element(DescPtr d) : desc_(std::move(d)) {}
    // A view value becomes an element holding it: `BrandCard({...})`, `StatusChip("Active", tone)`.
    template <class V>
    requires std::derived_from<std::decay_t<V>, View> Element(V&& view); // NOLINT: implicit on purpose

    const Desc* desc() const { return desc_.get(); }
    const DescPtr& ptr() const { return desc_; }
    bool isEmpty() const { return !desc_ || desc_->kind == Kind::empty; }
    Kind kind() const { return desc_ ? desc_->kind : Kind::empty; }

    // ---- layout
    Element padding(double all = 16) const& { return Element(*this).padding(all); }
    Element padding(double all = 16) &&;
    Element padding(Edge edges, double length) const& { return Element(*this).padding(edges, length); }
    Element padding(Edge edges, double length) &&;
    Element padding(EdgeInsets insets) const& { return Element(*this).padding(insets); }
    Element padding(EdgeInsets insets) &&;
    // Fixed size on either axis (none leaves the axis to the content).
    Element frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) const& {
        return Element(*this).frame(width, height, alignment);
    }
    Element frame(std::optional<double> width, std::optional<double> height, Alignment alignment = {}) &&;
    // Flexible frame: `.frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()})`.
    Element frame(const FrameSpec& spec) const& { return Element(*this).frame(spec); }
    Element frame(const FrameSpec& spec) &&;
    Element maxWidth(Alignment alignment = Alignment::leading()) const& { return Element(*this).maxWidth(alignment); }
    Element maxWidth(Alignment alignment = Alignment::leading()) &&;
    Element fixedSize(bool horizontal = true, bool vertical = true) const& {
        return Element(*this).fixedSize(horizontal, vertical);
    }
    Element fixedSize(bool horizontal = true, bool vertical = true) &&;
    Element layoutPriority(double p) const& { return Element(*this).layoutPriority(p); }
    Element layoutPriority(double p) &&;
    Element offset(double x, double y) const& { return Element(*this).offset(x, y); }
    Element offset(double x, double y) &&;
    // Bitmap images: take the room offered, keeping the aspect ratio with a content mode.
    Element resizable() const& { return Element(*this).resizable(); }
    Element resizable() &&;
    Element aspectRatio(ContentMode mode) const& { return Element(*this).aspectRatio(mode); }
    Element aspectRatio(ContentMode mode) &&;
    Element scaledToFit() const& { return Element(*this).aspectRatio(ContentMode::fit); }
    Element scaledToFit() && { return std::move(*this).aspectRatio(ContentMode::fit); }
    Element scaledToFill() const& { return Element(*this).aspectRatio(ContentMode::fill); }
    Element scaledToFill() && { return std::move(*this).aspectRatio(ContentMode::fill); }
    // Scroll views: whenever `target` changes to the id of a view inside (`.id(...)` or a
    // ForEach item), the scroll view scrolls it into view by the smallest scroll; with
    // `initially`, also when first shown.
    Element scrollTo(std::optional<Key> target, bool initially = false) const& {
        return Element(*this).scrollTo(std::move(target), initially);
    }
    Element scrollTo(std::optional<Key> target, bool initially = false) &&;
    // Whenever `key` changes (not on the first display), the vertical scroll view around the
    // view (or the view itself, when it is one) shows its content from the top: a new page, or
    // new content in place of the old, starts at its top.
    Element scrollsToTop(Key key) const& { return Element(*this).scrollsToTop(std::move(key)); }
    Element scrollsToTop(Key key) &&;
    // Cuts the drawing at the view's frame.
    Element clipped() const& { return Element(*this).clipShape(Shape::rectangle()); }
    Element clipped() && { return std::move(*this).clipShape(Shape::rectangle()); }

    // ---- drawing
    Element background(Element content, Alignment alignment = {}) const& {
        return Element(*this).background(std::move(content), alignment);
    }
    Element background(Element content, Alignment alignment = {}) &&;
    Element background(Fill fill, Shape shape = Shape::rectangle()) const& {
        return Element(*this).background(std::move(fill), shape);
    }
    Element background(Fill fill, Shape shape = Shape::rectangle()) &&;
    Element overlay(Element content, Alignment alignment = {}) const& {
        return Element(*this).overlay(std::move(content), alignment);
    }
    Element overlay(Element content, Alignment alignment = {}) &&;
    // A line along the inside of the node's edge.
    Element border(Fill fill, double width = 1, Shape shape = Shape::rectangle()) const& {
        return Element(*this).border(std::move(fill), width, shape);
    }
    Element border(Fill fill, double width = 1, Shape shape = Shape::rectangle()) &&;
    Element opacity(double o) const& { return Element(*this).opacity(o); }
    Element opacity(double o) &&;
    // Drawn scaled about its centre; the layout keeps the unscaled size.
    Element scaleEffect(double s) const& { return Element(*this).scaleEffect(s); }
    Element scaleEffect(double s) &&;
    // Drawn scaled `x` across and `y` down about `anchor` (a point of its own frame).
    Element scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center()) const& {
        return Element(*this).scaleEffect(x, y, anchor);
    }
    Element scaleEffect(double x, double y, UnitPoint anchor = UnitPoint::center()) &&;
    // Takes no clicks: they reach the views below it (and nothing inside it answers them).
    Element allowsHitTesting(bool on) const& { return Element(*this).allowsHitTesting(on); }
    Element allowsHitTesting(bool on) &&;
    Element clipShape(Shape shape) const& { return Element(*this).clipShape(shape); }
    Element clipShape(Shape shape) &&;
    Element cornerRadius(double r) const& { return Element(*this).cornerRadius(r); }
    Element cornerRadius(double r) &&;
    Element shadow(Color color, double radius, double x = 0, double y = 0) const& {
        return Element(*this).shadow(color, radius, x, y);
    }
    Element shadow(Color color, double radius, double x = 0, double y = 0) &&;
    Element contentShape(Shape shape) const& { return Element(*this).contentShape(shape); }
    Element contentShape(Shape shape) &&;
    // Shape views only.
    Element fill(Fill f) const& { return Element(*this).fill(std::move(f)); }
    Element fill(Fill f) &&;
    Element stroke(Fill f, double lineWidth = 1) const& { return Element(*this).stroke(std::move(f), lineWidth); }
    Element stroke(Fill f, double lineWidth = 1) &&;
    Element strokeBorder(Fill f, double lineWidth = 1) const& {
        return Element(*this).strokeBorder(std::move(f), lineWidth);
    }
    Element strokeBorder(Fill f, double lineWidth = 1) &&;

    // ---- text and symbols (inherited by everything inside)
    Element font(Font f) const& { return Element(*this).font(f); }
    Element font(Font f) &&;
    Element fontWeight(FontWeight w) const& { return Element(*this).fontWeight(w); }
    Element fontWeight(FontWeight w) &&;
    Element fontDesign(FontDesign d) const& { return Element(*this).fontDesign(d); }
    Element fontDesign(FontDesign d) &&;
    Element bold() const& { return Element(*this).bold(); }
    Element bold() &&;
    Element italic() const& { return Element(*this).italic(); }
    Element italic() &&;
    Element monospacedDigit() const& { return Element(*this).monospacedDigit(); }
    Element monospacedDigit() &&;
    Element foregroundStyle(Fill f) const& { return Element(*this).foregroundStyle(std::move(f)); }
    Element foregroundStyle(Fill f) &&;
    Element tint(Color c) const& { return Element(*this).tint(c); }
    Element tint(Color c) &&;
    Element lineLimit(std::optional<int> lines) const& { return Element(*this).lineLimit(lines); }
    Element lineLimit(std::optional<int> lines) &&;
    Element lineLimit(int minLines, int maxLines) const& { return Element(*this).lineLimit(minLines, maxLines); }
    Element lineLimit(int minLines, int maxLines) &&;
    Element multilineTextAlignment(TextAlignment a) const& { return Element(*this).multilineTextAlignment(a); }
    Element multilineTextAlignment(TextAlignment a) &&;
    Element truncationMode(TruncationMode m) const& { return Element(*this).truncationMode(m); }
    Element truncationMode(TruncationMode m) &&;
    Element textCase(TextCase c) const& { return Element(*this).textCase(c); }
    Element textCase(TextCase c) &&;
    Element tracking(double t) const& { return Element(*this).tracking(t); }
    Element tracking(double t) &&;
    // Texts inside are struck through with a solid line in `color`.
    Element strikethrough(Color color) const& { return Element(*this).strikethrough(color); }
    Element strikethrough(Color color) &&;
    // Texts inside can be selected with the mouse and copied.
    Element textSelection(bool on = true) const& { return Element(*this).textSelection(on); }
    Element textSelection(bool on = true) &&;

    // ---- controls
    Element disabled(bool d = true) const& { return Element(*this).disabled(d); }
    Element disabled(bool d = true) &&;
    Element buttonStyle(BuiltinButtonStyle s) const& { return Element(*this).buttonStyle(s); }
    Element buttonStyle(BuiltinButtonStyle s) &&;
    template <class S>
    requires std::derived_from<S, ButtonStyle> Element buttonStyle(S style)
    const& { return Element(*this).buttonStyle(std::move(style)); }
    template <class S>
    requires std::derived_from<S, ButtonStyle> Element buttonStyle(S style) && {
        return std::move(*this).customButtonStyle(std::make_shared<S>(std::move(style)));
    }
    Element customButtonStyle(std::shared_ptr<const ButtonStyle> s) const& {
        return Element(*this).customButtonStyle(std::move(s));
    }
    Element customButtonStyle(std::shared_ptr<const ButtonStyle> s) &&;
    Element toggleStyle(ToggleStyle s) const& { return Element(*this).toggleStyle(s); }
    Element toggleStyle(ToggleStyle s) &&;
    Element pickerStyle(PickerStyle s) const& { return Element(*this).pickerStyle(s); }
    Element pickerStyle(PickerStyle s) &&;
    Element textFieldStyle(TextFieldStyle s) const& { return Element(*this).textFieldStyle(s); }
    Element textFieldStyle(TextFieldStyle s) &&;
    Element menuStyle(MenuStyle s) const& { return Element(*this).menuStyle(s); }
    Element menuStyle(MenuStyle s) &&;
    Element menuIndicator(bool visible) const& { return Element(*this).menuIndicator(visible); }
    Element menuIndicator(bool visible) &&;
    Element progressViewStyle(ProgressStyle s) const& { return Element(*this).progressViewStyle(s); }
    Element progressViewStyle(ProgressStyle s) &&;
    Element disclosureStyle(DisclosureStyle s) const& { return Element(*this).disclosureStyle(s); }
    Element disclosureStyle(DisclosureStyle s) &&;
    Element controlSize(ControlSize s) const& { return Element(*this).controlSize(s); }
    Element controlSize(ControlSize s) &&;
    Element labelsHidden() const& { return Element(*this).labelsHidden(); }
    Element labelsHidden() &&;
    Element keyboardShortcut(KeyboardShortcut k) const& { return Element(*this).keyboardShortcut(std::move(k)); }
    Element keyboardShortcut(KeyboardShortcut k) &&;
    Element role(ButtonRole r) const& { return Element(*this).role(r); }
    Element role(ButtonRole r) &&;
    Element help(std::string text) const& { return Element(*this).help(std::move(text)); }
    Element help(std::string text) &&;
    Element onSubmit(std::function<void()> f) const& { return Element(*this).onSubmit(std::move(f)); }
    Element onSubmit(std::function<void()> f) &&;
    Element focused(Binding<bool> isFocused) const& { return Element(*this).focused(std::move(isFocused)); }
    Element focused(Binding<bool> isFocused) &&;
    // Keys while this view or one inside it has the focus (see ViewKit/Keys.h for the order);
    // return KeyResult::handled to take the key.
    Element onKeyPress(std::function<KeyResult(const KeyEvent&)> f) const& {
        return Element(*this).onKeyPress(std::move(f));
    }
    Element onKeyPress(std::function<KeyResult(const KeyEvent&)> f) &&;
    // Tab stops at this view (controls and text fields are focusable already).
    Element focusable(bool on = true) const& { return Element(*this).focusable(on); }
    Element focusable(bool on = true) &&;

    // ---- accessibility
    Element accessibilityLabel(std::string s) const& { return Element(*this).accessibilityLabel(std::move(s)); }
    Element accessibilityLabel(std::string s) &&;
    Element accessibilityHint(std::string s) const& { return Element(*this).accessibilityHint(std::move(s)); }
    Element accessibilityHint(std::string s) &&;
    Element accessibilityValue(std::string s) const& { return Element(*this).accessibilityValue(std::move(s)); }
    Element accessibilityValue(std::string s) &&;
    Element accessibilityIdentifier(std::string s) const& {
        return Element(*this).accessibilityIdentifier(std::move(s));
    }
    Element accessibilityIdentifier(std::string s) &&;
    Element accessibilityHidden(bool h = true) const& { return Element(*this).accessibilityHidden(h); }
    Element accessibilityHidden(bool h = true) &&;
    Element accessibilityElement(Semantics::Children children) const& {
        return Element(*this).accessibilityElement(children);
    }
    Element accessibilityElement(Semantics::Children children) &&;
    Element accessibilityHeader() const& { return Element(*this).accessibilityHeader(); }
    Element accessibilityHeader() &&;
    // Traits: the selected element of a set, and an element whose value changes often.
    Element accessibilitySelected(bool on = true) const& { return Element(*this).accessibilitySelected(on); }
    Element accessibilitySelected(bool on = true) &&;
    Element accessibilityUpdatesFrequently(bool on = true) const& {
        return Element(*this).accessibilityUpdatesFrequently(on);
    }
    Element accessibilityUpdatesFrequently(bool on = true) &&;

    // ---- identity and environment
    // A new key is a new view: its state starts afresh and its widget is made anew.
    Element id(Key key) const& { return Element(*this).id(std::move(key)); }
    Element id(Key key) &&;
    template <class T, class K> Element environment(const K& key, T value) const& {
        return Element(*this).environment(key, std::move(value));
    }
    template <class T, class K> Element environment(const K& key, T value) && {
        std::move(*this).addEnvValue(&key, std::make_shared<const typename K::Value>(std::move(value)));
        return std::move(*this);
    }
    Element colorScheme(ColorScheme s) const& { return Element(*this).colorScheme(s); }
    Element colorScheme(ColorScheme s) &&;
    // Places `object` in the environment under its type T (it must outlive the views).
    template <class T> Element environmentObject(T& object) const& { return Element(*this).environmentObject(object); }
    template <class T> Element environmentObject(T& object) &&;
    template <class T> Element environmentObject(std::shared_ptr<T> object) const& {
        return Element(*this).environmentObject(std::move(object));
    }
    template <class T> Element environmentObject(std::shared_ptr<T> object) &&;

    // ---- lifecycle
    Element onAppear(std::function<void()> f) const& { return Element(*this).onAppear(std::move(f)); }
    Element onAppear(std::function<void()> f) &&;
    Element onDisappear(std::function<void()> f) const& { return Element(*this).onDisappear(std::move(f)); }
    Element onDisappear(std::function<void()> f) &&;
    // A repeating timer on the main queue while the view is shown: first after `seconds`.
    Element every(double seconds, std::function<void()> f) const& {
        return Element(*this).every(seconds, std::move(f));
    }
    Element every(double seconds, std::function<void()> f) &&;
    // A background job while the view is shown (see ViewKit/Task.h for `.task(...)`).
    Element task(TaskStarter start, std::optional<Key> id = std::nullopt) const& {
        return Element(*this).task(std::move(start), std::move(id));
    }
    Element task(TaskStarter start, std::optional<Key> id = std::nullopt) &&;
    // `.task([this]() -> runtime::Task<void> { co_await ...; })`: spawned on the main queue when
    // the view appears, cancelled when it disappears; with an id, restarted when the id changes.
    template <class F>
    requires(!std::is_convertible_v<F, TaskStarter> && std::is_invocable_v<F>) Element
        task(F make, std::optional<Key> id = std::nullopt)
    const& { return Element(*this).task(detail::taskStarter(std::move(make)), std::move(id)); }
    template <class F>
    requires(!std::is_convertible_v<F, TaskStarter> && std::is_invocable_v<F>) Element
        task(F make, std::optional<Key> id = std::nullopt) && {
        return std::move(*this).task(detail::taskStarter(std::move(make)), std::move(id));
    }
    // Runs `f(old, new)` after a rebuild in which `value` differs from the last build's.
    template <class T, class F> Element onChange(T value, F f) const& {
        return Element(*this).onChange(std::move(value), std::move(f));
    }
    template <class T, class F> Element onChange(T value, F f) &&;

    // ---- presentations
    template <class F>
    Element sheet(Binding<bool> isPresented, F content, std::function<void()> onDismiss = {}) const& {
        return Element(*this).sheet(std::move(isPresented), std::move(content), std::move(onDismiss));
    }
    template <class F> Element sheet(Binding<bool> isPresented, F content, std::function<void()> onDismiss = {}) &&;
    // A sheet for an item: shown while the optional holds one; a different item (by `keyOf`)
    // replaces the sheet with a new one.
    template <class T, class F, class KeyFn>
    Element sheet(Binding<std::optional<T>> item, KeyFn keyOf, F content, std::function<void()> onDismiss = {}) const& {
        return Element(*this).sheet(std::move(item), std::move(keyOf), std::move(content), std::move(onDismiss));
    }
    template <class T, class F, class KeyFn>
    Element sheet(Binding<std::optional<T>> item, KeyFn keyOf, F content, std::function<void()> onDismiss = {}) &&;
    template <class F> Element popover(Binding<bool> isPresented, Edge arrowEdge, F content) const& {
        return Element(*this).popover(std::move(isPresented), arrowEdge, std::move(content));
    }
    template <class F> Element popover(Binding<bool> isPresented, Edge arrowEdge, F content) &&;
    Element alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                  std::string message = {}) const& {
        return Element(*this).alert(std::move(title), std::move(isPresented), std::move(buttons), std::move(message));
    }
    Element alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                  std::string message = {}) &&;
    Element confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                               std::string message = {}) const& {
        return Element(*this).confirmationDialog(std::move(title), std::move(isPresented), std::move(buttons),
                                                 std::move(message));
    }
    Element confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                               std::string message = {}) &&;
    // Inside a sheet: whether Escape and other interactive dismissal are refused.
    Element interactiveDismissDisabled(bool disabled = true) const& {
        return Element(*this).interactiveDismissDisabled(disabled);
    }
    Element interactiveDismissDisabled(bool disabled = true) &&;

    // ---- gestures
    Element onTapGesture(std::function<void()> f) const& { return Element(*this).onTapGesture(1, std::move(f)); }
    Element onTapGesture(std::function<void()> f) && { return std::move(*this).onTapGesture(1, std::move(f)); }
    Element onTapGesture(int count, std::function<void()> f) const& {
        return Element(*this).onTapGesture(count, std::move(f));
    }
    Element onTapGesture(int count, std::function<void()> f) &&;
    // Drag in the node's own coordinates.
    Element onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended = {},
                   double minimumDistance = 0) const& {
        return Element(*this).onDrag(std::move(changed), std::move(ended), minimumDistance);
    }
    Element onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended = {},
                   double minimumDistance = 0) &&;
    Element onHover(std::function<void(bool)> f) const& { return Element(*this).onHover(std::move(f)); }
    Element onHover(std::function<void(bool)> f) &&;

  private:
    Desc& own();
    Hooks& hooks();
    EnvPatch& envPatch();
    Semantics& semantics();
    Control& control();
    void addEnvValue(const void* key, std::shared_ptr<const void> value) &&;
    void addEnvObject(EnvObject object) &&;
    void addPresentation(PresentationSpec spec) &&;
    DescPtr desc_;
};

// The description of an element, or an empty description for an empty element.
DescPtr descOf(const Element& e);

// ---- template members

template <class T> Element Element::environmentObject(T& object) && {
    EnvObject o;
    o.type = typeid(T);
    o.object = static_cast<void*>(&object);
    if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) o.observable = &object;
    std::move(*this).addEnvObject(std::move(o));
    return std::move(*this);
}

template <class T> Element Element::environmentObject(std::shared_ptr<T> object) && {
    EnvObject o;
    o.type = typeid(T);
    o.object = static_cast<void*>(object.get());
    if constexpr (std::is_convertible_v<T*, runtime::ObservableObject*>) o.observable = object.get();
    o.keepAlive = std::move(object);
    std::move(*this).addEnvObject(std::move(o));
    return std::move(*this);
}

template <class T, class F> Element Element::onChange(T value, F f) && {
    ChangeSpec c;
    c.value = std::make_shared<const T>(std::move(value));
    c.equal = &detail::equalErased<T>;
    if constexpr (std::is_invocable_v<F, const T&, const T&>) {
        c.action = [f = std::move(f)](const void* o, const void* n) {
            f(*static_cast<const T*>(o), *static_cast<const T*>(n));
        };
    } else {
        c.action = [f = std::move(f)](const void*, const void*) { f(); };
    }
    hooks().changes.push_back(std::move(c));
    return std::move(*this);
}

template <class F> Element Element::sheet(Binding<bool> isPresented, F content, std::function<void()> onDismiss) && {
    PresentationSpec p;
    p.type = PresentationSpec::Type::sheet;
    p.isPresented = [isPresented] { return isPresented.get(); };
    p.dismiss = [isPresented] { isPresented.set(false); };
    p.content = [content = std::move(content)] { return descOf(Element(content())); };
    p.onDismiss = std::move(onDismiss);
    std::move(*this).addPresentation(std::move(p));
    return std::move(*this);
}

template <class T, class F, class KeyFn>
Element Element::sheet(Binding<std::optional<T>> item, KeyFn keyOf, F content, std::function<void()> onDismiss) && {
    PresentationSpec p;
    p.type = PresentationSpec::Type::sheet;
    p.isPresented = [item] { return item.get().has_value(); };
    p.dismiss = [item] { item.set(std::nullopt); };
    p.itemKey = [item, keyOf = std::move(keyOf)]() -> std::optional<Key> {
        auto v = item.get();
        if (!v) return std::nullopt;
        return Key(keyOf(*v));
    };
    p.content = [item, content = std::move(content)]() -> DescPtr {
        auto v = item.get();
        if (!v) return nullptr;
        return descOf(Element(content(*v)));
    };
    p.onDismiss = std::move(onDismiss);
    std::move(*this).addPresentation(std::move(p));
    return std::move(*this);
}

template <class F> Element Element::popover(Binding<bool> isPresented, Edge arrowEdge, F content) && {
    PresentationSpec p;
    p.type = PresentationSpec::Type::popover;
    p.isPresented = [isPresented] { return isPresented.get(); };
    p.dismiss = [isPresented] { isPresented.set(false); };
    p.content = [content = std::move(content)] { return descOf(Element(content())); };
    p.arrowEdge = arrowEdge;
    std::move(*this).addPresentation(std::move(p));
    return std::move(*this);
}

} // namespace viewkit
