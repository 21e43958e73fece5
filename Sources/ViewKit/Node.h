#pragma once
// The view tree. A page's `body` returns a description (Desc, wrapped in Element); the host
// expands it into built nodes (Node), one per view, each with a stable identity (NodeId) made
// from its parent's identity, its place among its siblings (or its explicit key) and its kind.
// A rebuild that keeps a node's place and kind keeps its identity, so a backend can keep the
// widget it made for it and a view keeps its state.
//
// Backends read the built tree: Node::kind, the description's fields (desc()), the values the
// controls showed when the tree was built (on, number, selectedIndex, textValue, expanded) and
// the resolved environment (style): font, foreground, enabled, control size and styles.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ViewKit/Binding.h"
#include "ViewKit/BitmapImage.h"
#include "ViewKit/Color.h"
#include "ViewKit/Font.h"
#include "ViewKit/Geometry.h"
#include "ViewKit/Key.h"
#include "ViewKit/Keys.h"
#include "ViewKit/Style.h"

namespace runtime {
class ObservableObject;
}

namespace viewkit {

class View;
class Painter;
class Layout;
struct Desc;
using DescPtr = std::shared_ptr<Desc>;
using NodeId = std::uint64_t;

enum class Kind : std::uint8_t {
    empty,
    fragment,
    component,
    vstack,
    hstack,
    zstack,
    layout,
    viewThatFits,
    scrollView,
    text,
    image,
    label,
    shape,
    spacer,
    divider,
    button,
    link,
    menu,
    toggle,
    slider,
    stepper,
    picker,
    textField,
    progress,
    disclosure,
    canvas,
    geometry,
    timeline,
    sheet,
    popover,
};
const char* kindName(Kind k);
// The controls a person works: buttons, links, menus, switches, sliders, steppers, pickers,
// text fields and disclosure rows.
bool isControl(Kind k);

// What a node is to a user and to accessibility; queries find nodes by role.
enum class Role : std::uint8_t {
    none,
    group,
    text,
    image,
    shape,
    button,
    link,
    menu,
    menuItem,
    toggle,
    slider,
    stepper,
    picker,
    textField,
    progressIndicator,
    disclosure,
    scrollView,
    canvas,
    divider,
    sheet,
    popover,
};
const char* roleName(Role r);

enum class ShapeType : std::uint8_t { rectangle, roundedRectangle, capsule, circle, ellipse };

struct Shape {
    ShapeType type = ShapeType::rectangle;
    double cornerRadius = 0;
    bool continuous = false; // continuous (squircle) corners
    static Shape rectangle() { return {}; }
    static Shape roundedRectangle(double radius, bool continuous = true) {
        return {ShapeType::roundedRectangle, radius, continuous};
    }
    static Shape capsule(bool continuous = true) { return {ShapeType::capsule, 0, continuous}; }
    static Shape circle() { return {ShapeType::circle, 0, false}; }
    static Shape ellipse() { return {ShapeType::ellipse, 0, false}; }
    std::string describe() const;
    friend bool operator==(const Shape&, const Shape&) = default;
};

// A shape view's paint: fill and/or stroke (strokeBorder draws the line inside the edge).
struct ShapePaint {
    std::optional<Fill> fill;
    std::optional<Fill> stroke;
    double lineWidth = 1;
    bool strokeInside = false;
    friend bool operator==(const ShapePaint&, const ShapePaint&) = default;
};

// Name only the parts you need: `.frame(FrameSpec{.maxWidth = infinity, .alignment = leading})`.
struct FrameSpec {
    std::optional<double> width{}, height{};
    std::optional<double> minWidth{}, idealWidth{}, maxWidth{};
    std::optional<double> minHeight{}, idealHeight{}, maxHeight{};
    Alignment alignment{};
    friend bool operator==(const FrameSpec&, const FrameSpec&) = default;
};

// Layout and drawing modifiers, kept in the order they were applied (the order matters:
// padding then background puts the padding inside the background).
struct Decoration {
    enum class Type : std::uint8_t {
        padding,
        frame,
        fixedSize,
        background,
        overlay,
        opacity,
        offset,
        clip,
        shadow,
        layoutPriority,
        contentShape,
        scale, // scaled about `anchor`, across by `value` and down by `value2` (drawing only, not layout)
    };
    Type type = Type::padding;
    EdgeInsets insets{};                     // padding
    FrameSpec frame{};                       // frame
    bool horizontal = true, vertical = true; // fixedSize
    DescPtr content;                         // background / overlay view
    Alignment alignment{};                   // background / overlay
    double value = 0;                        // opacity, layout priority, shadow radius, scale across
    double value2 = 0;                       // scale down
    UnitPoint anchor = UnitPoint::center();  // scale: the point that stays put
    Point offset{};                          // offset, shadow offset
    Shape shape{};                           // clip, contentShape
    Color color{};                           // shadow colour
};

// Accessibility and help.
struct Semantics {
    enum class Children : std::uint8_t { contain, combine, ignore };
    std::optional<std::string> label, hint, value, identifier, help;
    bool hidden = false;
    bool isElement = false; // accessibilityElement(children:) was applied
    Children children = Children::contain;
    bool isHeader = false;
    bool isButtonTrait = false;
    bool isSelected = false;        // the chosen one of a set (the current step of a rail)
    bool updatesFrequently = false; // its value changes often; assistive tools poll it
};

// An environment value keyed by the address of its EnvironmentKey.
struct EnvValue {
    const void* key = nullptr;
    std::shared_ptr<const void> value;
};

// An object placed in the environment, found by its type.
struct EnvObject {
    std::type_index type = typeid(void);
    void* object = nullptr;
    runtime::ObservableObject* observable = nullptr;
    std::shared_ptr<void> keepAlive;
};

// What a modifier changes for the node it is applied to and everything inside it.
struct EnvPatch {
    std::optional<Font> font;
    std::optional<FontWeight> weight;
    std::optional<FontDesign> design;
    std::optional<double> fontSize;
    bool monospacedDigit = false, italic = false;
    std::optional<Fill> foreground;
    std::optional<Color> tint;
    bool disabled = false;
    std::optional<ControlSize> controlSize;
    std::optional<BuiltinButtonStyle> builtinButtonStyle;
    std::shared_ptr<const ButtonStyle> buttonStyle;
    std::optional<ToggleStyle> toggleStyle;
    std::optional<PickerStyle> pickerStyle;
    std::optional<TextFieldStyle> textFieldStyle;
    std::optional<MenuStyle> menuStyle;
    std::optional<ProgressStyle> progressStyle;
    std::optional<DisclosureStyle> disclosureStyle;
    std::optional<bool> labelsHidden;
    std::optional<bool> menuIndicatorVisible;
    std::optional<int> lineLimitMin, lineLimitMax;
    bool lineLimitSet = false;
    std::optional<TextAlignment> multilineAlignment;
    std::optional<TruncationMode> truncation;
    std::optional<TextCase> textCase;
    std::optional<double> tracking;
    std::optional<Color> strikethrough;
    std::optional<bool> textSelectable;
    std::optional<ColorScheme> colorScheme;
    std::vector<EnvValue> values;
    std::vector<EnvObject> objects;
};

// The inherited environment as resolved for one node.
struct Resolved {
    Font font{};
    std::optional<Fill> foreground; // none: the kind's default (primary for text)
    std::optional<Color> tint;
    bool enabled = true;
    ColorScheme colorScheme = ColorScheme::light;
    ControlSize controlSize = ControlSize::regular;
    BuiltinButtonStyle builtinButtonStyle = BuiltinButtonStyle::automatic;
    std::shared_ptr<const ButtonStyle> buttonStyle; // a custom style, when set
    ToggleStyle toggleStyle = ToggleStyle::automatic;
    PickerStyle pickerStyle = PickerStyle::automatic;
    TextFieldStyle textFieldStyle = TextFieldStyle::automatic;
    MenuStyle menuStyle = MenuStyle::automatic;
    ProgressStyle progressStyle = ProgressStyle::automatic;
    DisclosureStyle disclosureStyle = DisclosureStyle::automatic;
    bool labelsHidden = false;
    bool menuIndicatorVisible = true;
    std::optional<int> lineLimitMin, lineLimitMax;
    TextAlignment multilineAlignment = TextAlignment::leading;
    TruncationMode truncation = TruncationMode::tail;
    TextCase textCase = TextCase::none;
    double tracking = 0;
    std::optional<Color> strikethrough; // texts are struck through in this colour
    bool textSelectable = false;        // texts can be selected and copied

    // The foreground as a concrete colour in this node's appearance (primary when unset).
    RGBA foregroundRGBA() const;
    bool sameLook(const Resolved& o) const;
};

struct ButtonStyleConfiguration {
    DescPtr label; // the button's label as given
    bool isPressed = false;
    bool isEnabled = true;
    ButtonRole role = ButtonRole::none;
    ControlSize controlSize = ControlSize::regular;
    ColorScheme colorScheme = ColorScheme::light;
    // The label as an Element, for building the style's body.
    Element labelElement() const;
};

// One button of an alert or confirmation dialog, in the order shown. The first button answers
// Return unless given another key; a button titled "Cancel" that is not first answers Escape.
// An empty key equivalent means the button has none. A disabled button is shown dimmed and
// answers neither clicks nor keys; the alert stays up.
struct AlertButton {
    AlertButton(std::string t, ButtonRole r = ButtonRole::none, std::optional<std::string> key = std::nullopt,
                std::function<void()> a = {})
        : title(std::move(t)), role(r), keyEquivalent(std::move(key)), action(std::move(a)) {}
    AlertButton(std::string t, std::function<void()> a, ButtonRole r = ButtonRole::none)
        : title(std::move(t)), role(r), action(std::move(a)) {}
    AlertButton(const char* t) : AlertButton(std::string(t)) {} // NOLINT

    // A button that no key answers (not even the platform's defaults).
    static AlertButton withoutKey(std::string t, std::function<void()> a = {}, ButtonRole r = ButtonRole::none) {
        return AlertButton(std::move(t), r, std::string(), std::move(a));
    }
    AlertButton disabled(bool off = true) && {
        enabled = !off;
        return std::move(*this);
    }

    std::string title;
    ButtonRole role = ButtonRole::none;
    std::optional<std::string> keyEquivalent;
    std::function<void()> action;
    bool enabled = true;
};

struct PickerOption {
    std::string title;
    std::string symbol; // optional system image shown with the title
};

struct TimerSpec {
    double interval = 1;
    std::function<void()> action;
};

// Starts a background job and returns how to cancel it; `done` runs when it ends.
using TaskStarter = std::function<std::function<void()>(std::function<void()> done)>;
struct TaskSpec {
    std::optional<Key> id;
    TaskStarter start;
};

// An `onChange(of:)` hook: the value is stored type-erased with its equality.
struct ChangeSpec {
    std::shared_ptr<const void> value;
    bool (*equal)(const void*, const void*) = nullptr;
    std::function<void(const void* oldValue, const void* newValue)> action;
};

struct DragValue {
    Point startLocation, location;
    Size translation() const { return {location.x - startLocation.x, location.y - startLocation.y}; }
};

struct PresentationSpec {
    enum class Type : std::uint8_t { sheet, popover, alert, confirmationDialog };
    Type type = Type::sheet;
    std::function<bool()> isPresented;
    std::function<void()> dismiss;               // sets the binding back (false / none)
    std::function<std::optional<Key>()> itemKey; // item sheets: a new item is a new sheet
    std::function<DescPtr()> content;            // sheet and popover content
    std::function<void()> onDismiss;
    Edge arrowEdge = Edge::top;
    // alerts and confirmation dialogs
    std::string title, message;
    std::vector<AlertButton> buttons;
};

// Everything that happens over time or on events: lifecycle, timers, jobs, presentations,
// gestures and text-field events.
struct Hooks {
    std::vector<std::function<void()>> onAppear, onDisappear;
    std::vector<TimerSpec> timers;
    std::vector<TaskSpec> tasks;
    std::vector<ChangeSpec> changes;
    std::vector<PresentationSpec> presentations;
    std::vector<std::pair<int, std::function<void()>>> taps; // (click count, action)
    std::function<void(const DragValue&)> dragChanged, dragEnded;
    double dragMinimumDistance = 10;
    std::function<void(bool)> hover;
    std::function<void()> submit;
    std::optional<Binding<bool>> focused;
    std::optional<bool> dismissDisabled;
    std::vector<std::function<KeyResult(const KeyEvent&)>> keyPress; // innermost first
    bool focusable = false;
};

// Kind-specific content of controls and computed views.
struct Control {
    ButtonRole role = ButtonRole::none;
    std::function<void()> action;
    std::optional<KeyboardShortcut> shortcut;
    Binding<bool> boolValue;
    Binding<double> number;
    double minimum = 0, maximum = 1;
    std::optional<double> step;
    bool integral = false;
    std::function<void(bool)> editingChanged;
    Binding<std::string> text;
    bool secure = false;
    std::vector<PickerOption> options;
    std::function<int()> selectedIndex;
    std::function<void(int)> select;
    std::optional<double> progressValue, progressTotal;
    std::function<void(Painter&, Size)> draw;
    std::function<DescPtr(Size)> geometry;
    std::function<DescPtr(double now)> timeline;
    double interval = 1;
    std::optional<double> timelineStart;
    std::shared_ptr<const Layout> layout;
    ShapeType shapeType = ShapeType::rectangle;
};

// The rows of a lazy stack as described: one id per row, and how to build row i (with its id).
struct LazyRows {
    std::vector<Key> keys;
    std::function<DescPtr(std::size_t)> build;
    double estimatedHeight = 44;
};

// A lazy stack's rows as the host keeps them between builds: the heights the layout measured,
// by row id, and where the stack starts inside its scroll view's content.
struct LazyMeasures {
    std::unordered_map<std::uint64_t, double> heights;
    double sum = 0; // of the measured heights
    double top = 0;
    void record(std::uint64_t key, double height);
};

// One build of a lazy stack: every row's height (measured, else the mean of the measured ones,
// else the estimate) and which rows were built. The layout counts the rows not built at their
// height, so the content and the scroll position are those of the whole list.
struct LazyStack {
    // Rows are built while they are within this distance of the visible part.
    static constexpr double margin = 120;

    std::vector<std::uint64_t> keys;  // row ids, in order
    std::vector<double> heights;      // per row
    std::vector<std::uint32_t> built; // the row of each built child, ascending
    double spacing = 0;
    double estimate = 44;  // for rows while none is measured
    NodeId scrollView = 0; // the vertical scroll view around it (0: none, all rows built)
    std::shared_ptr<LazyMeasures> measures;

    // Where row `i` starts, in the stack's own coordinates.
    double offsetOf(std::size_t i) const;
    // The rows [first, last) that meet the span from `from` to `to`.
    std::pair<std::size_t, std::size_t> rowsMeeting(double from, double to) const;
    // Whether every row meeting the span is built.
    bool covers(double from, double to) const;
};

// A view description. Built by the functions of Views.h and the modifiers of Element.h;
// not changed once handed to the host.
struct Desc {
    Kind kind = Kind::empty;
    std::string string;                        // text, title, placeholder, address of a link
    std::size_t leadIn = 0;                    // text: its first bytes are drawn semibold (a lead-in)
    std::string symbol;                        // system image name (image, label)
    std::shared_ptr<const BitmapImage> bitmap; // image: a bitmap instead of a symbol
    bool resizable = false;                    // image: takes the room offered
    std::optional<ContentMode> contentMode;    // image: fit or fill, keeping its aspect ratio
    std::optional<Key> scrollTarget;           // scroll view: the child (by id) to keep in view
    std::shared_ptr<const LazyRows> lazy;      // vertical stack: rows built only near the visible part
    bool scrollInitially = false;              // scroll view: also on the first display
    std::optional<Key> scrollTopKey;           // a new value sends the scroll view around it to its top
    bool allowsHitTesting = true;              // false: clicks pass through it to what lies below
    std::vector<DescPtr> children;
    DescPtr label; // button, menu, toggle, picker, stepper, disclosure label
    Alignment alignment{};
    std::optional<double> spacing;
    Axis axis = Axis::vertical;
    bool flag = false;    // scroll view: shows indicators
    double minLength = 0; // spacer
    Shape shape{};
    ShapePaint paint{};
    std::vector<Decoration> decorations;
    std::shared_ptr<EnvPatch> env;
    std::shared_ptr<Semantics> semantics;
    std::shared_ptr<Control> control;
    std::shared_ptr<Hooks> hooks;
    std::optional<Key> key;
    // component
    std::shared_ptr<View> view;
    std::shared_ptr<View> (*cloneView)(const View&) = nullptr;
    std::uint64_t viewType = 0;

    bool isEmpty() const { return kind == Kind::empty; }
};

DescPtr cloneDesc(const Desc& d);

// A built node. Owned by its parent; the host owns the root and the presented roots.
struct Node {
    NodeId id = 0;
    Kind kind = Kind::empty;
    DescPtr desc;
    Node* parent = nullptr;
    Node* owner = nullptr;   // the nearest component node above (or this one)
    std::uint32_t index = 0; // place among the parent's children of the same list
    std::vector<std::unique_ptr<Node>> children;
    std::unique_ptr<Node> label;                    // for custom button styles: the style's body around the label
    std::vector<std::unique_ptr<Node>> decorations; // background and overlay content, in order
    std::vector<std::unique_ptr<Node>> presented;   // open sheets and popovers shown by this node
    Resolved style;
    std::shared_ptr<View> view; // component nodes: the mounted view
    // values shown when the tree was built
    bool on = false;
    bool expanded = false;
    double number = 0;
    int selectedIndex = -1;
    std::string textValue;
    int chosen = 0;                  // view-that-fits: the child shown
    std::shared_ptr<LazyStack> lazy; // lazy stacks: every row's height and the rows built
    // presentation roots: where they come from
    Node* presenter = nullptr;
    int presentationIndex = -1;
    std::uint64_t openOrder = 0;
    // set by the test host's layout pass
    mutable Rect frame{};        // the whole node, modifiers included
    mutable Rect contentFrame{}; // inside its padding and frames
    mutable bool laidOut = false;

    const Desc& d() const { return *desc; }
    Role role() const;
    bool isPresentationRoot() const { return kind == Kind::sheet || kind == Kind::popover; }
    bool hidden() const { return desc->semantics && desc->semantics->hidden; }
    // The text a Text node shows (with the inherited text case applied).
    std::string displayText() const;
    // How many leading bytes of displayText() are the text's semibold lead-in (0: none).
    std::size_t displayLeadIn() const;
    // What a user reads as the node's name: its accessibility label, else the text of a text,
    // the title of a control, the texts inside a button's label joined by spaces.
    std::string title() const;
    // What the node draws as its title, accessibility labels aside (a menu item's words).
    std::string drawnTitle() const;
    // The title from the node's texts; `labels` reads labelled nodes inside it by their labels.
    std::string titleFrom(bool labels) const;
    const Semantics* semantics() const { return desc->semantics.get(); }
    const Hooks* hooks() const { return desc->hooks.get(); }
    const Control* control() const { return desc->control.get(); }
    const PresentationSpec* presentation() const;
    // Every built child in reading order: label, children, decoration content, presented roots.
    template <class F> void forEachChild(F&& f) const {
        if (label) f(*label);
        for (auto& c : children) f(*c);
        for (auto& c : decorations) f(*c);
        for (auto& c : presented) f(*c);
    }
};

} // namespace viewkit
