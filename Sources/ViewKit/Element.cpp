/*
 * Builds and edits the view descriptions behind Element, and holds the type-name helpers used for
 * hashing and error messages. A modifier here works on a temporary: it obtains a Desc that no
 * other Element shares through own(), or one of its side records through hooks(), envPatch(),
 * semantics() or control(), writes to it, and moves the Element on to the next call. Layout and
 * drawing modifiers mainly append to the decorations list, so their call order is kept, while text
 * and control styles overwrite fields of one environment patch, so the last call wins. Nothing is
 * measured, drawn or run here; callbacks and bindings are only stored in the description.
 */
#include "ViewKit/Element.h"

#include <cxxabi.h>

#include <cstdlib>

#include "ViewKit/Environment.h"
#include "ViewKit/View.h"
#include "ViewKit/Views.h"

namespace viewkit {

namespace detail {

// The string's length goes into the final mix as well as its bytes. An empty string skips the loop
// and hashes as the start value mixed with 0.
std::uint64_t hashBytes(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ull; // FNV-1a, then one mixing step
    // The unsigned type matters: with a signed char, a byte of 0x80 or above would be
    // sign-extended and flip the high bits of the hash too.
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return mix(h, s.size());
}

// Hashes the full encoded name, not the shortened one from demangledName, so a::C and b::C are
// hashed from different strings.
std::uint64_t typeHash(const std::type_info& t) { return hashBytes(t.name()); }

} // namespace detail

// Falls back to the encoded name when demangling fails. The result is for people to read and does
// not identify a type, since a::C and b::C both give "C".
std::string demangledName(const std::type_info& type) {
    int status = 0;
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = (status == 0 && raw) ? raw : type.name();
    // __cxa_demangle allocates its result with malloc, and name already holds a copy. Freeing null
    // after a failure does nothing.
    std::free(raw);
    // Drop namespaces and template arguments' namespaces for readability: "a::b::C" -> "C".
    const auto lt = name.find('<');
    // Only the part before the first '<' is searched, so a "::" inside template arguments is not
    // mistaken for the type's own. With "a::Box<b::C>", head is "a::Box", the last "::" is at 1,
    // and the result is "Box<b::C>". Without a '<', lt is npos and head is the whole name.
    const auto head = name.substr(0, lt);
    const auto colon = head.rfind("::");
    if (colon != std::string::npos) name = name.substr(colon + 2);
    return name;
}

// A shallow copy: the hooks, env, semantics and control records behind shared pointers are still
// shared with the original afterwards. That is why their accessors separate them a second time.
DescPtr cloneDesc(const Desc& d) { return std::make_shared<Desc>(d); }

// Gives callers a pointer that is never null. Empty elements share one static description; an
// Element wrapping it cannot alter it, because the static reference keeps the use count above 1
// and own() then clones.
DescPtr descOf(const Element& e) {
    if (e.ptr()) return e.ptr();
    static const DescPtr empty = std::make_shared<Desc>();
    return empty;
}

// A missing label becomes an element holding the shared empty description, so its ptr() is not
// null.
Element ButtonStyleConfiguration::labelElement() const { return Element(label ? label : descOf(Element())); }

// Copy on write. In `auto a = base.bold()` the const overload copies base, the count becomes 2,
// and the first write clones the Desc, leaving base alone. Later modifiers in the same chain find
// a count of 1 and write in place. Every change to a Desc has to go through here, or it would show
// in other elements holding the same one.
Desc& Element::own() {
    if (!desc_) desc_ = std::make_shared<Desc>();
    else if (desc_.use_count() != 1) desc_ = cloneDesc(*desc_);
    return *desc_;
}

namespace {
// The same copy on write for a side record of a Desc, which is made on first use, so a view
// without hooks or semantics carries none.
template <class T> T& unique(std::shared_ptr<T>& p) {
    if (!p) p = std::make_shared<T>();
    else if (p.use_count() != 1) p = std::make_shared<T>(*p);
    return *p;
}
} // namespace

// own() has to come first in these four accessors. It makes the Desc private, and only then can
// its pointer be redirected to a private record without changing the other holders of the old
// Desc.
Hooks& Element::hooks() { return unique(own().hooks); }
EnvPatch& Element::envPatch() { return unique(own().env); }
Semantics& Element::semantics() { return unique(own().semantics); }
Control& Element::control() { return unique(own().control); }

// ---- layout

Element Element::padding(double all) && { return std::move(*this).padding(EdgeInsets::all(all)); }
Element Element::padding(Edge edges, double length) && {
    return std::move(*this).padding(EdgeInsets::make(edges, length));
}
// Appends rather than replaces: padding(8).padding(4) leaves two entries, 8 then 4.
Element Element::padding(EdgeInsets insets) && {
    Decoration d;
    d.type = Decoration::Type::padding;
    d.insets = insets;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::frame(std::optional<double> width, std::optional<double> height, Alignment alignment) && {
    FrameSpec f;
    f.width = width;
    f.height = height;
    f.alignment = alignment;
    return std::move(*this).frame(f);
}

Element Element::frame(const FrameSpec& spec) && {
    Decoration d;
    d.type = Decoration::Type::frame;
    d.frame = spec;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

// Sets only the maximum width and the alignment; the other FrameSpec fields keep their defaults.
Element Element::maxWidth(Alignment alignment) && {
    FrameSpec f;
    f.maxWidth = infinity;
    f.alignment = alignment;
    return std::move(*this).frame(f);
}

Element Element::fixedSize(bool horizontal, bool vertical) && {
    Decoration d;
    d.type = Decoration::Type::fixedSize;
    d.horizontal = horizontal;
    d.vertical = vertical;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::layoutPriority(double p) && {
    Decoration d;
    d.type = Decoration::Type::layoutPriority;
    d.value = p;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::offset(double x, double y) && {
    Decoration d;
    d.type = Decoration::Type::offset;
    d.offset = {x, y};
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

// ---- drawing

Element Element::background(Element content, Alignment alignment) && {
    Decoration d;
    d.type = Decoration::Type::background;
    // The content's description is shared, not copied. Modifying the source element later clones
    // its own copy, so this decoration stays as it was. An empty element is stored as the empty
    // description, not as null.
    d.content = descOf(content);
    d.alignment = alignment;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

// Becomes a filled shape view handed to the overload above, so a plain fill and a view background
// end up as the same kind of decoration.
Element Element::background(Fill fill, Shape shape) && {
    return std::move(*this).background(ShapeView(shape).fill(std::move(fill)));
}

Element Element::overlay(Element content, Alignment alignment) && {
    Decoration d;
    d.type = Decoration::Type::overlay;
    d.content = descOf(content);
    d.alignment = alignment;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

// An overlay with an inside stroke, so no padding or frame entry is added for the line.
Element Element::border(Fill fill, double width, Shape shape) && {
    return std::move(*this).overlay(ShapeView(shape).strokeBorder(std::move(fill), width));
}

Element Element::scaleEffect(double v) && {
    Decoration d;
    d.type = Decoration::Type::scale;
    // value is the horizontal factor and value2 the vertical one; both are set to keep the
    // proportions. The anchor keeps the Decoration's default.
    d.value = v;
    d.value2 = v;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::scaleEffect(double x, double y, UnitPoint anchor) && {
    Decoration d;
    d.type = Decoration::Type::scale;
    d.value = x;
    d.value2 = y;
    d.anchor = anchor;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::allowsHitTesting(bool on) && {
    // A single flag on the Desc, not a decoration: its place in the chain does not matter, and a
    // later call replaces an earlier one.
    own().allowsHitTesting = on;
    return std::move(*this);
}

Element Element::opacity(double o) && {
    Decoration d;
    d.type = Decoration::Type::opacity;
    d.value = o;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::clipShape(Shape shape) && {
    Decoration d;
    d.type = Decoration::Type::clip;
    d.shape = shape;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::cornerRadius(double r) && { return std::move(*this).clipShape(Shape::roundedRectangle(r, false)); }

Element Element::shadow(Color color, double radius, double x, double y) && {
    Decoration d;
    d.type = Decoration::Type::shadow;
    d.color = color;
    // Shadow reuses the general fields: value holds the radius and offset the displacement.
    d.value = radius;
    d.offset = {x, y};
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::contentShape(Shape shape) && {
    Decoration d;
    d.type = Decoration::Type::contentShape;
    d.shape = shape;
    own().decorations.push_back(std::move(d));
    return std::move(*this);
}

Element Element::fill(Fill f) && {
    own().paint.fill = std::move(f);
    return std::move(*this);
}

Element Element::stroke(Fill f, double lineWidth) && {
    // stroke and strokeBorder write the same three fields, so the later one wins. The fill is kept
    // apart, so a shape can have both a fill and a stroke.
    auto& p = own().paint;
    p.stroke = std::move(f);
    p.lineWidth = lineWidth;
    p.strokeInside = false;
    return std::move(*this);
}

Element Element::strokeBorder(Fill f, double lineWidth) && {
    auto& p = own().paint;
    p.stroke = std::move(f);
    p.lineWidth = lineWidth;
    p.strokeInside = true;
    return std::move(*this);
}

// ---- text

Element Element::font(Font f) && {
    // A new font clears the adjustments made earlier on this element, so order matters:
    // bold().font(f) loses the bold, while font(f).bold() keeps it.
    auto& e = envPatch();
    e.font = f;
    e.weight.reset();
    e.design.reset();
    e.fontSize.reset();
    e.monospacedDigit = false;
    e.italic = false;
    return std::move(*this);
}
Element Element::fontWeight(FontWeight w) && {
    envPatch().weight = w;
    return std::move(*this);
}
Element Element::fontDesign(FontDesign d) && {
    envPatch().design = d;
    return std::move(*this);
}
// Shares the weight field with fontWeight, so whichever is called later decides.
Element Element::bold() && { return std::move(*this).fontWeight(FontWeight::bold); }
Element Element::italic() && {
    envPatch().italic = true;
    return std::move(*this);
}
Element Element::monospacedDigit() && {
    envPatch().monospacedDigit = true;
    return std::move(*this);
}
Element Element::foregroundStyle(Fill f) && {
    envPatch().foreground = std::move(f);
    return std::move(*this);
}
Element Element::tint(Color c) && {
    envPatch().tint = c;
    return std::move(*this);
}
Element Element::lineLimit(std::optional<int> lines) && {
    auto& e = envPatch();
    // The flag separates an explicit "no limit", where lines is nullopt, from a limit never set;
    // lineLimitMax alone would look the same in both cases. The minimum is cleared in case the
    // two-value overload ran before.
    e.lineLimitSet = true;
    e.lineLimitMin = std::nullopt;
    e.lineLimitMax = lines;
    return std::move(*this);
}
Element Element::lineLimit(int minLines, int maxLines) && {
    auto& e = envPatch();
    e.lineLimitSet = true;
    e.lineLimitMin = minLines;
    e.lineLimitMax = maxLines;
    return std::move(*this);
}
Element Element::multilineTextAlignment(TextAlignment a) && {
    envPatch().multilineAlignment = a;
    return std::move(*this);
}
Element Element::truncationMode(TruncationMode m) && {
    envPatch().truncation = m;
    return std::move(*this);
}
Element Element::textCase(TextCase c) && {
    envPatch().textCase = c;
    return std::move(*this);
}
Element Element::tracking(double t) && {
    envPatch().tracking = t;
    return std::move(*this);
}
Element Element::strikethrough(Color color) && {
    envPatch().strikethrough = color;
    return std::move(*this);
}
Element Element::textSelection(bool on) && {
    envPatch().textSelectable = on;
    return std::move(*this);
}

// ---- controls

Element Element::disabled(bool d) && {
    // Passing false records nothing, so it cannot undo an earlier disabled():
    // disabled(true).disabled(false) stays disabled.
    if (d) envPatch().disabled = true;
    return std::move(*this);
}
// The built-in and the custom style sit in separate fields. Each setter resets the other field, so
// only the last style chosen remains.
Element Element::buttonStyle(BuiltinButtonStyle s) && {
    auto& e = envPatch();
    e.builtinButtonStyle = s;
    e.buttonStyle = nullptr;
    return std::move(*this);
}
Element Element::customButtonStyle(std::shared_ptr<const ButtonStyle> s) && {
    auto& e = envPatch();
    e.buttonStyle = std::move(s);
    e.builtinButtonStyle = BuiltinButtonStyle::automatic;
    return std::move(*this);
}
Element Element::toggleStyle(ToggleStyle s) && {
    envPatch().toggleStyle = s;
    return std::move(*this);
}
Element Element::pickerStyle(PickerStyle s) && {
    envPatch().pickerStyle = s;
    return std::move(*this);
}
Element Element::textFieldStyle(TextFieldStyle s) && {
    envPatch().textFieldStyle = s;
    return std::move(*this);
}
Element Element::menuStyle(MenuStyle s) && {
    envPatch().menuStyle = s;
    return std::move(*this);
}
Element Element::menuIndicator(bool visible) && {
    envPatch().menuIndicatorVisible = visible;
    return std::move(*this);
}
Element Element::progressViewStyle(ProgressStyle s) && {
    envPatch().progressStyle = s;
    return std::move(*this);
}
Element Element::disclosureStyle(DisclosureStyle s) && {
    envPatch().disclosureStyle = s;
    return std::move(*this);
}
Element Element::controlSize(ControlSize s) && {
    envPatch().controlSize = s;
    return std::move(*this);
}
Element Element::labelsHidden() && {
    envPatch().labelsHidden = true;
    return std::move(*this);
}
Element Element::keyboardShortcut(KeyboardShortcut k) && {
    // The shortcut and the role live in the Control record, not in the environment patch, and one
    // is made here if the element has none.
    control().shortcut = std::move(k);
    return std::move(*this);
}
Element Element::role(ButtonRole r) && {
    control().role = r;
    return std::move(*this);
}
Element Element::help(std::string text) && {
    semantics().help = std::move(text);
    return std::move(*this);
}
Element Element::onSubmit(std::function<void()> f) && {
    // A single slot: a second onSubmit replaces the first, as with focused and onHover, while key,
    // appear and disappear handlers add up.
    hooks().submit = std::move(f);
    return std::move(*this);
}
Element Element::focused(Binding<bool> isFocused) && {
    hooks().focused = std::move(isFocused);
    return std::move(*this);
}
Element Element::scrollTo(std::optional<Key> target, bool initially) && {
    own().scrollTarget = std::move(target);
    own().scrollInitially = initially;
    return std::move(*this);
}
Element Element::scrollsToTop(Key key) && {
    own().scrollTopKey = std::move(key);
    return std::move(*this);
}
Element Element::resizable() && {
    own().resizable = true;
    return std::move(*this);
}
Element Element::aspectRatio(ContentMode mode) && {
    own().contentMode = mode;
    return std::move(*this);
}
Element Element::onKeyPress(std::function<KeyResult(const KeyEvent&)> f) && {
    // An empty function is dropped here, since calling an empty std::function would throw.
    if (f) hooks().keyPress.push_back(std::move(f));
    return std::move(*this);
}
Element Element::focusable(bool on) && {
    hooks().focusable = on;
    return std::move(*this);
}

// ---- accessibility

Element Element::accessibilityLabel(std::string s) && {
    semantics().label = std::move(s);
    return std::move(*this);
}
Element Element::accessibilityHint(std::string s) && {
    semantics().hint = std::move(s);
    return std::move(*this);
}
Element Element::accessibilityValue(std::string s) && {
    semantics().value = std::move(s);
    return std::move(*this);
}
Element Element::accessibilityIdentifier(std::string s) && {
    semantics().identifier = std::move(s);
    return std::move(*this);
}
Element Element::accessibilityHidden(bool h) && {
    semantics().hidden = h;
    return std::move(*this);
}
Element Element::accessibilityElement(Semantics::Children children) && {
    auto& s = semantics();
    s.isElement = true;
    s.children = children;
    return std::move(*this);
}
Element Element::accessibilityHeader() && {
    semantics().isHeader = true;
    return std::move(*this);
}
Element Element::accessibilitySelected(bool on) && {
    semantics().isSelected = on;
    return std::move(*this);
}
Element Element::accessibilityUpdatesFrequently(bool on) && {
    semantics().updatesFrequently = on;
    return std::move(*this);
}

// ---- identity and environment

Element Element::id(Key key) && {
    own().key = std::move(key);
    return std::move(*this);
}

Element Element::colorScheme(ColorScheme s) && {
    envPatch().colorScheme = s;
    return std::move(*this);
}

// Keys are compared by address, so a key has to be the same object wherever it is used. The casts
// below rely on environment() having built the value as the key's own Value type.
void Element::addEnvValue(const void* key, std::shared_ptr<const void> value) && {
    // Keys that stand for resolved style values change the style itself.
    if (key == &env::colorScheme) {
        envPatch().colorScheme = *static_cast<const ColorScheme*>(value.get());
        return;
    }
    if (key == &env::isEnabled) {
        // Follows the same rule as disabled(): false disables, while true is ignored and does not
        // enable again.
        if (!*static_cast<const bool*>(value.get())) envPatch().disabled = true;
        return;
    }
    if (key == &env::controlSize) {
        envPatch().controlSize = *static_cast<const ControlSize*>(value.get());
        return;
    }
    // Other keys are appended without looking for an earlier entry, so setting a key twice leaves
    // both, in call order.
    envPatch().values.push_back({key, std::move(value)});
}

// Ownership travels in the EnvObject: the shared_ptr overload fills keepAlive, while the reference
// overload leaves it unset and the caller must keep the object alive.
void Element::addEnvObject(EnvObject object) && { envPatch().objects.push_back(std::move(object)); }

// ---- lifecycle and presentations

Element Element::onAppear(std::function<void()> f) && {
    hooks().onAppear.push_back(std::move(f));
    return std::move(*this);
}
Element Element::onDisappear(std::function<void()> f) && {
    hooks().onDisappear.push_back(std::move(f));
    return std::move(*this);
}
Element Element::every(double seconds, std::function<void()> f) && {
    // Written as a negation so that NaN is refused along with zero and negative values: each
    // comparison with NaN is false.
    if (!(seconds > 0)) throw ViewKitError("every(): the interval must be positive");
    hooks().timers.push_back({seconds, std::move(f)});
    return std::move(*this);
}
Element Element::task(TaskStarter start, std::optional<Key> id) && {
    hooks().tasks.push_back({std::move(id), std::move(start)});
    return std::move(*this);
}

// Presentations add up, so one element can carry, say, a sheet and an alert, each with its own
// binding.
void Element::addPresentation(PresentationSpec spec) && { hooks().presentations.push_back(std::move(spec)); }

Element Element::alert(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                       std::string message) && {
    PresentationSpec p;
    p.type = PresentationSpec::Type::alert;
    // The lambdas hold their own copies of the binding, because the spec lives on after this
    // call's parameters are gone. The state is read when asked for, not captured now.
    p.isPresented = [isPresented] { return isPresented.get(); };
    p.dismiss = [isPresented] { isPresented.set(false); };
    p.title = std::move(title);
    p.message = std::move(message);
    p.buttons = std::move(buttons);
    // An alert with no buttons gets a plain "OK", with no role and an empty action, so there is
    // something to press.
    if (p.buttons.empty()) p.buttons.push_back({"OK", ButtonRole::none, std::nullopt, {}});
    std::move(*this).addPresentation(std::move(p));
    return std::move(*this);
}

Element Element::confirmationDialog(std::string title, Binding<bool> isPresented, std::vector<AlertButton> buttons,
                                    std::string message) && {
    PresentationSpec p;
    p.type = PresentationSpec::Type::confirmationDialog;
    p.isPresented = [isPresented] { return isPresented.get(); };
    p.dismiss = [isPresented] { isPresented.set(false); };
    p.title = std::move(title);
    p.message = std::move(message);
    // Unlike alert(), an empty list is passed on as it is, with no button added.
    p.buttons = std::move(buttons);
    std::move(*this).addPresentation(std::move(p));
    return std::move(*this);
}

Element Element::interactiveDismissDisabled(bool disabled) && {
    hooks().dismissDisabled = disabled;
    return std::move(*this);
}

// ---- gestures

Element Element::onTapGesture(int count, std::function<void()> f) && {
    // Handlers are kept with their tap count, so single and double tap actions can sit on the same
    // element.
    hooks().taps.emplace_back(count, std::move(f));
    return std::move(*this);
}
Element Element::onDrag(std::function<void(const DragValue&)> changed, std::function<void(const DragValue&)> ended,
                        double minimumDistance) && {
    // There is one drag slot: a second onDrag replaces both callbacks and the minimum distance.
    // The ended callback is empty by default, so check it before calling.
    auto& h = hooks();
    h.dragChanged = std::move(changed);
    h.dragEnded = std::move(ended);
    h.dragMinimumDistance = minimumDistance;
    return std::move(*this);
}
Element Element::onHover(std::function<void(bool)> f) && {
    hooks().hover = std::move(f);
    return std::move(*this);
}

// ---- View

void View::registerSlot(detail::SlotBase* slot) {
    // A slot made inside body() would belong to a local object that is gone when body() returns,
    // so registering after mounting is an error.
    if (mounted_)
        throw ViewKitError(name() +
                           ": view members (State, Environment, ...) must be declared as members, not made in body()");
    // Stored as a byte offset from the View, not as a pointer: the offset finds the same member in
    // another object of the same class, whereas a pointer would still lead into this one.
    slots_.push_back(reinterpret_cast<const char*>(slot) - reinterpret_cast<const char*>(this));
}

// Gives the short name without namespaces, as used in the error message of registerSlot.
std::string View::name() const { return demangledName(typeid(*this)); }

} // namespace viewkit
