/*
 * Each function here describes a view and returns it as an Element; nothing is measured or drawn
 * at this point. A call allocates a new Desc, sets its kind, fills the fields that kind uses and
 * moves the pointer into the Element. Nested views go into the node's children or, for the caption
 * of a control, into its label. Bindings, callbacks and ranges go into a Control, which is created
 * only for nodes that ask for one. Convenience overloads convert their arguments and forward to a
 * fuller overload, so the node for a given form is filled in one place.
 */
#include "ViewKit/Views.h"

#include "ViewKit/Layout.h"

namespace viewkit {

namespace {

// Returns a non-const node that nobody else holds yet, so callers can fill in its fields freely
// before they hand it to an Element.
std::shared_ptr<Desc> make(Kind k) {
    auto d = std::make_shared<Desc>();
    d->kind = k;
    return d;
}

void addChildren(Desc& d, const Children& c) {
    d.children.reserve(c.items().size());
    for (const auto& e : c.items()) d.children.push_back(descOf(e));
}

// An empty spacing stays distinct from zero: VStack(children) stores nullopt, while VStack(0.0,
// children) stores an explicit 0.
Element stack(Kind k, Alignment a, std::optional<double> spacing, const Children& c) {
    auto d = make(k);
    d->alignment = a;
    d->spacing = spacing;
    addChildren(*d, c);
    return Element(std::move(d));
}

// A one-axis stack lets the caller choose only the cross alignment, so the other axis is filled
// with center: leading becomes {leading, center}.
Alignment hAlign(HorizontalAlignment h) { return {h, VerticalAlignment::center}; }
Alignment vAlign(VerticalAlignment v) { return {HorizontalAlignment::center, v}; }

// Creates the Control on first use and returns the same one afterwards, so repeated calls on a
// node add to its settings instead of resetting them.
Control& controlOf(Desc& d) {
    if (!d.control) d.control = std::make_shared<Control>();
    return *d.control;
}

} // namespace

Element VStack(Children c) { return stack(Kind::vstack, {}, std::nullopt, c); }
Element VStack(HorizontalAlignment a, Children c) { return stack(Kind::vstack, hAlign(a), std::nullopt, c); }
Element VStack(double spacing, Children c) { return stack(Kind::vstack, {}, spacing, c); }
Element VStack(HorizontalAlignment a, double spacing, Children c) { return stack(Kind::vstack, hAlign(a), spacing, c); }
// Uses the same kind as VStack but leaves children empty; the rows are reachable only through
// lazy, which holds the keys and the build function prepared by LazyVStack. Code that walks
// children will therefore find none here.
Element lazyStack(HorizontalAlignment a, double spacing, std::shared_ptr<const LazyRows> rows) {
    auto d = make(Kind::vstack);
    d->alignment = hAlign(a);
    d->spacing = spacing;
    d->lazy = std::move(rows);
    return Element(std::move(d));
}
Element HStack(Children c) { return stack(Kind::hstack, {}, std::nullopt, c); }
Element HStack(VerticalAlignment a, Children c) { return stack(Kind::hstack, vAlign(a), std::nullopt, c); }
Element HStack(double spacing, Children c) { return stack(Kind::hstack, {}, spacing, c); }
Element HStack(VerticalAlignment a, double spacing, Children c) { return stack(Kind::hstack, vAlign(a), spacing, c); }
Element ZStack(Children c) { return stack(Kind::zstack, {}, std::nullopt, c); }
Element ZStack(Alignment a, Children c) { return stack(Kind::zstack, a, std::nullopt, c); }

Element Group(Children c) {
    auto d = make(Kind::fragment);
    addChildren(*d, c);
    return Element(std::move(d));
}

Element Empty() { return Element(); }

// The content has already been constructed by the caller, even when the condition is false and it
// is dropped. Pass a callable to the template overload in the header when building the content is
// costly or valid only if the condition holds.
Element If(bool condition, Element content) { return condition ? std::move(content) : Empty(); }

Element ScrollView(Element content) { return ScrollView(Axis::vertical, std::move(content), true); }

Element ScrollView(Axis axis, Element content, bool showsIndicators) {
    auto d = make(Kind::scrollView);
    d->axis = axis;
    d->flag = showsIndicators;
    // A scroll view holds exactly one child, so several views have to be wrapped in a stack or
    // Group first.
    d->children.push_back(descOf(content));
    return Element(std::move(d));
}

Element ViewThatFits(Axis axis, Children candidates) {
    auto d = make(Kind::viewThatFits);
    d->axis = axis;
    // The order of the candidates is kept and matters, because the first one that fits wins: list
    // the preferred, usually largest, version first.
    addChildren(*d, candidates);
    return Element(std::move(d));
}

Element CustomLayout(std::shared_ptr<const Layout> layout, Children children) {
    auto d = make(Kind::layout);
    controlOf(*d).layout = std::move(layout);
    addChildren(*d, children);
    return Element(std::move(d));
}

Element Flow(double spacing, Children children) {
    auto e = CustomLayout(std::make_shared<FlowLayout>(spacing), std::move(children));
    return e;
}

Element Text(std::string text) {
    auto d = make(Kind::text);
    d->string = std::move(text);
    return Element(std::move(d));
}

Element LeadInText(std::string leadIn, std::string rest) {
    auto d = make(Kind::text);
    // The length must be read before leadIn is moved from on the next line. It counts bytes, not
    // characters: "Microphone: " gives 12, but a letter that takes two bytes in UTF-8 adds 2.
    d->leadIn = leadIn.size();
    d->string = std::move(leadIn) + std::move(rest);
    return Element(std::move(d));
}

Element Image(std::string systemName) {
    auto d = make(Kind::image);
    d->symbol = std::move(systemName);
    return Element(std::move(d));
}

Element Image(const BitmapImage& bitmap) {
    auto d = make(Kind::image);
    // The node keeps its own BitmapImage object, so the caller's reference is not used after this
    // call.
    d->bitmap = std::make_shared<const BitmapImage>(bitmap);
    return Element(std::move(d));
}

Element Label(std::string title, std::string systemImage) {
    auto d = make(Kind::label);
    d->string = std::move(title);
    d->symbol = std::move(systemImage);
    return Element(std::move(d));
}

Element Spacer(double minLength) {
    auto d = make(Kind::spacer);
    d->minLength = minLength;
    return Element(std::move(d));
}

Element Divider() { return Element(make(Kind::divider)); }

Element ShapeView(Shape shape) {
    auto d = make(Kind::shape);
    d->shape = shape;
    return Element(std::move(d));
}

Element Rectangle() { return ShapeView(Shape::rectangle()); }
Element RoundedRectangle(double r, bool continuous) { return ShapeView(Shape::roundedRectangle(r, continuous)); }
Element Capsule(bool continuous) { return ShapeView(Shape::capsule(continuous)); }
Element Circle() { return ShapeView(Shape::circle()); }

Element ProgressView(std::string label) {
    auto d = make(Kind::progress);
    d->string = std::move(label);
    // Called only for its side effect of creating the Control. progressValue keeps its default,
    // which is what tells this spinner from the determinate bar, since both use Kind::progress.
    controlOf(*d);
    return Element(std::move(d));
}

Element ProgressView(double value, double total, std::string label) {
    auto d = make(Kind::progress);
    d->string = std::move(label);
    auto& c = controlOf(*d);
    // Both numbers are kept as given, for example 3 and 12, and not reduced to a fraction here.
    c.progressValue = value;
    c.progressTotal = total;
    return Element(std::move(d));
}

Element Canvas(std::function<void(Painter&, Size)> draw) {
    auto d = make(Kind::canvas);
    controlOf(*d).draw = std::move(draw);
    return Element(std::move(d));
}

Element GeometryReader(std::function<Element(Size)> content) {
    auto d = make(Kind::geometry);
    // The caller's function runs whenever a size is supplied, not during this call, so whatever it
    // captures must still be valid then. The wrapper turns the returned Element into the Desc form
    // that nodes store.
    controlOf(*d).geometry = [content = std::move(content)](Size s) { return descOf(content(s)); };
    return Element(std::move(d));
}

Element TimelineView(double interval, std::function<Element(double)> content, std::optional<double> start) {
    auto d = make(Kind::timeline);
    auto& c = controlOf(*d);
    // A zero, negative or NaN interval fails the comparison and becomes 1 second, so the timeline
    // always has a positive period; 0.5 stays 0.5.
    c.interval = interval > 0 ? interval : 1;
    c.timelineStart = start;
    c.timeline = [content = std::move(content)](double now) { return descOf(content(now)); };
    return Element(std::move(d));
}

Element Button(std::string title, std::function<void()> action) {
    return Button(Text(std::move(title)), ButtonRole::none, std::move(action));
}

Element Button(std::string title, ButtonRole role, std::function<void()> action) {
    return Button(Text(std::move(title)), role, std::move(action));
}

Element Button(std::string title, std::string systemImage, std::function<void()> action) {
    return Button(Label(std::move(title), std::move(systemImage)), ButtonRole::none, std::move(action));
}

Element Button(Element label, std::function<void()> action) {
    return Button(std::move(label), ButtonRole::none, std::move(action));
}

// All the other Button overloads end here, with a plain title already turned into a Text or Label,
// and with role none unless one was given.
Element Button(Element label, ButtonRole role, std::function<void()> action) {
    auto d = make(Kind::button);
    d->label = descOf(label);
    auto& c = controlOf(*d);
    c.role = role;
    c.action = std::move(action);
    return Element(std::move(d));
}

Element Link(std::string title, std::string url) {
    auto d = make(Kind::link);
    d->label = descOf(Text(std::move(title)));
    // The string field carries the address here, while the visible title lives in the label node.
    d->string = std::move(url);
    return Element(std::move(d));
}

Element Menu(std::string title, Children items) { return Menu(Text(std::move(title)), std::move(items)); }

Element Menu(Element label, Children items) {
    auto d = make(Kind::menu);
    d->label = descOf(label);
    // Items are kept apart from the label, and a submenu is simply another menu node among these
    // children.
    addChildren(*d, items);
    return Element(std::move(d));
}

Element Toggle(std::string title, Binding<bool> isOn) { return Toggle(Text(std::move(title)), std::move(isOn)); }

Element Toggle(Element label, Binding<bool> isOn) {
    auto d = make(Kind::toggle);
    d->label = descOf(label);
    controlOf(*d).boolValue = std::move(isOn);
    return Element(std::move(d));
}

Element Slider(Binding<double> value, double minimum, double maximum, std::optional<double> step,
               std::function<void(bool)> onEditingChanged) {
    auto d = make(Kind::slider);
    auto& c = controlOf(*d);
    c.number = std::move(value);
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    // May be an empty std::function, which is the default; calling an empty one throws, so it has
    // to be tested before use.
    c.editingChanged = std::move(onEditingChanged);
    return Element(std::move(d));
}

Element Stepper(std::string title, Binding<int> value, int minimum, int maximum, int step) {
    auto d = make(Kind::stepper);
    d->label = descOf(Text(std::move(title)));
    auto& c = controlOf(*d);
    // Presents the int binding as a double one, so both Stepper overloads share the number field.
    // Reading is exact for a 32-bit int; writing truncates toward zero, so 2.9 stores 2 and -2.9
    // stores -2. The value written must fit in an int, as the cast is undefined otherwise. Both
    // lambdas hold their own copy of the binding.
    c.number = Binding<double>([value] { return static_cast<double>(value.get()); },
                               [value](double v) { value.set(static_cast<int>(v)); });
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    // Marks the number as whole, since the field itself is a double in both overloads.
    c.integral = true;
    return Element(std::move(d));
}

Element Stepper(std::string title, Binding<double> value, double minimum, double maximum, double step) {
    auto d = make(Kind::stepper);
    d->label = descOf(Text(std::move(title)));
    auto& c = controlOf(*d);
    c.number = std::move(value);
    c.minimum = minimum;
    c.maximum = maximum;
    c.step = step;
    return Element(std::move(d));
}

Element TextField(std::string placeholder, Binding<std::string> text, Axis axis) {
    auto d = make(Kind::textField);
    // The string field is the placeholder; the edited text is reached only through the binding in
    // the Control.
    d->string = std::move(placeholder);
    d->axis = axis;
    controlOf(*d).text = std::move(text);
    return Element(std::move(d));
}

Element SecureField(std::string placeholder, Binding<std::string> text) {
    auto e = TextField(std::move(placeholder), std::move(text));
    auto d = cloneDesc(*e.desc());
    // The Control sits behind a shared pointer, so it is replaced by a copy before secure is set;
    // the write then cannot reach a Control held by another node. Dereferencing the old pointer
    // relies on TextField having created one.
    d->control = std::make_shared<Control>(*d->control);
    d->control->secure = true;
    return Element(std::move(d));
}

Element DisclosureGroup(Binding<bool> isExpanded, Element label, Children content) {
    auto d = make(Kind::disclosure);
    d->label = descOf(label);
    // The expanded state uses the same boolValue field as a Toggle; the kind decides what it
    // means.
    controlOf(*d).boolValue = std::move(isExpanded);
    addChildren(*d, content);
    return Element(std::move(d));
}

Element DisclosureGroup(std::string title, Binding<bool> isExpanded, Children content) {
    return DisclosureGroup(std::move(isExpanded), Text(std::move(title)), std::move(content));
}

// Works on option positions only, so it needs no template: Picker keeps the typed values and
// supplies both callbacks. selected returns the index of the first option equal to the current
// value, or -1 if none matches, so users of selectedIndex must handle -1. With values 10, 20, 30
// and a selection of 20 it returns 1, and select(2) writes 30. The options must stay in the order
// of those values.
Element pickerElement(Element label, std::vector<PickerOption> options, std::function<int()> selected,
                      std::function<void(int)> select) {
    auto d = make(Kind::picker);
    d->label = descOf(label);
    auto& c = controlOf(*d);
    c.options = std::move(options);
    c.selectedIndex = std::move(selected);
    c.select = std::move(select);
    return Element(std::move(d));
}

} // namespace viewkit
