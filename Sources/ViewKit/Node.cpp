/*
 * Answers questions about a built tree and does the row arithmetic of lazy stacks. Names and roles
 * come from plain switches. Titles come from a recursive walk that gathers texts, either as drawn
 * or with accessibility labels in their place. The lazy stack methods share one model: rows lie
 * one below another, each followed by the spacing, and spans are looked up against the running sum
 * of their heights.
 */
#include "ViewKit/Node.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>

#include "ViewKit/Presenter.h"

namespace viewkit {

// A new kind counts as no control until it is listed here, because the default answers false.
bool isControl(Kind k) {
    switch (k) {
    case Kind::button:
    case Kind::link:
    case Kind::menu:
    case Kind::toggle:
    case Kind::slider:
    case Kind::stepper:
    case Kind::picker:
    case Kind::textField:
    case Kind::disclosure: return true;
    default: return false;
    }
}

// Some names differ from the enumerator: a fragment reads "Group" and a component "View". There is
// no default case, so a compiler that warns about switches can point out a kind without a name;
// the final return answers values outside the enum.
const char* kindName(Kind k) {
    switch (k) {
    case Kind::empty: return "Empty";
    case Kind::fragment: return "Group";
    case Kind::component: return "View";
    case Kind::vstack: return "VStack";
    case Kind::hstack: return "HStack";
    case Kind::zstack: return "ZStack";
    case Kind::layout: return "Layout";
    case Kind::viewThatFits: return "ViewThatFits";
    case Kind::scrollView: return "ScrollView";
    case Kind::text: return "Text";
    case Kind::image: return "Image";
    case Kind::label: return "Label";
    case Kind::shape: return "Shape";
    case Kind::spacer: return "Spacer";
    case Kind::divider: return "Divider";
    case Kind::button: return "Button";
    case Kind::link: return "Link";
    case Kind::menu: return "Menu";
    case Kind::toggle: return "Toggle";
    case Kind::slider: return "Slider";
    case Kind::stepper: return "Stepper";
    case Kind::picker: return "Picker";
    case Kind::textField: return "TextField";
    case Kind::progress: return "ProgressView";
    case Kind::disclosure: return "DisclosureGroup";
    case Kind::canvas: return "Canvas";
    case Kind::geometry: return "GeometryReader";
    case Kind::timeline: return "TimelineView";
    case Kind::sheet: return "Sheet";
    case Kind::popover: return "Popover";
    }
    return "?";
}

const char* roleName(Role r) {
    switch (r) {
    case Role::none: return "none";
    case Role::group: return "group";
    case Role::text: return "text";
    case Role::image: return "image";
    case Role::shape: return "shape";
    case Role::button: return "button";
    case Role::link: return "link";
    case Role::menu: return "menu";
    case Role::menuItem: return "menuItem";
    case Role::toggle: return "toggle";
    case Role::slider: return "slider";
    case Role::stepper: return "stepper";
    case Role::picker: return "picker";
    case Role::textField: return "textField";
    case Role::progressIndicator: return "progressIndicator";
    case Role::disclosure: return "disclosure";
    case Role::scrollView: return "scrollView";
    case Role::canvas: return "canvas";
    case Role::divider: return "divider";
    case Role::sheet: return "sheet";
    case Role::popover: return "popover";
    }
    return "?";
}

const char* buttonRoleName(ButtonRole r) {
    switch (r) {
    case ButtonRole::none: return "none";
    case ButtonRole::cancel: return "cancel";
    case ButtonRole::destructive: return "destructive";
    }
    return "?";
}

const char* controlSizeName(ControlSize s) {
    switch (s) {
    case ControlSize::mini: return "mini";
    case ControlSize::small: return "small";
    case ControlSize::regular: return "regular";
    case ControlSize::large: return "large";
    }
    return "?";
}

const char* builtinButtonStyleName(BuiltinButtonStyle s) {
    switch (s) {
    case BuiltinButtonStyle::automatic: return "automatic";
    case BuiltinButtonStyle::plain: return "plain";
    case BuiltinButtonStyle::borderless: return "borderless";
    case BuiltinButtonStyle::bordered: return "bordered";
    case BuiltinButtonStyle::borderedProminent: return "borderedProminent";
    case BuiltinButtonStyle::link: return "link";
    }
    return "?";
}

std::string Shape::describe() const {
    char buf[64];
    switch (type) {
    case ShapeType::rectangle: return "rectangle";
    case ShapeType::roundedRectangle:
        // The longest number %g prints here takes 13 characters, so the text fits in the buffer. A
        // continuous radius of 8 gives "roundedRectangle(8, continuous)".
        std::snprintf(buf, sizeof buf, "roundedRectangle(%g%s)", cornerRadius, continuous ? ", continuous" : "");
        return buf;
    case ShapeType::capsule: return "capsule";
    case ShapeType::circle: return "circle";
    case ShapeType::ellipse: return "ellipse";
    }
    return "?";
}

// A fill need not be a single colour, so its representative one stands in for it before the node's
// colour scheme turns it into concrete values.
RGBA Resolved::foregroundRGBA() const {
    const Color c = foreground ? foreground->representative() : Color::primary();
    return c.resolve(colorScheme);
}

// Compares every field of Resolved, so a field added there has to be added here too, or a change
// in it goes unnoticed.
bool Resolved::sameLook(const Resolved& o) const {
    // Custom button styles are compared by their description, not by pointer: two separate
    // instances that describe themselves alike count as the same look. A style must therefore put
    // whatever changes its appearance into describe().
    const auto styleName = [](const std::shared_ptr<const ButtonStyle>& s) {
        return s ? s->describe() : std::string();
    };
    return font == o.font && foreground == o.foreground && tint == o.tint && enabled == o.enabled &&
           colorScheme == o.colorScheme && controlSize == o.controlSize && builtinButtonStyle == o.builtinButtonStyle &&
           styleName(buttonStyle) == styleName(o.buttonStyle) && toggleStyle == o.toggleStyle &&
           pickerStyle == o.pickerStyle && textFieldStyle == o.textFieldStyle && menuStyle == o.menuStyle &&
           progressStyle == o.progressStyle && disclosureStyle == o.disclosureStyle && labelsHidden == o.labelsHidden &&
           menuIndicatorVisible == o.menuIndicatorVisible && lineLimitMin == o.lineLimitMin &&
           lineLimitMax == o.lineLimitMax && multilineAlignment == o.multilineAlignment && truncation == o.truncation &&
           textCase == o.textCase && tracking == o.tracking && strikethrough == o.strikethrough &&
           textSelectable == o.textSelectable;
}

Role Node::role() const {
    // Only direct children of a menu are its items. The menu's own label is ruled out, since it is
    // what opens the menu.
    const bool inMenu = parent && parent->kind == Kind::menu && parent->label.get() != this;
    // The button trait goes before the kind, so even a stack or an image that carries it is found
    // as a button.
    if (desc->semantics && desc->semantics->isButtonTrait) return Role::button;
    switch (kind) {
    case Kind::text:
    case Kind::label: return Role::text;
    case Kind::image: return Role::image;
    case Kind::shape: return Role::shape;
    case Kind::button: return inMenu ? Role::menuItem : Role::button;
    case Kind::link: return Role::link;
    case Kind::menu: return inMenu ? Role::menuItem : Role::menu;
    case Kind::toggle: return inMenu ? Role::menuItem : Role::toggle;
    case Kind::slider: return Role::slider;
    case Kind::stepper: return Role::stepper;
    case Kind::picker: return inMenu ? Role::menuItem : Role::picker;
    case Kind::textField: return Role::textField;
    case Kind::progress: return Role::progressIndicator;
    case Kind::disclosure: return Role::disclosure;
    case Kind::scrollView: return Role::scrollView;
    case Kind::canvas: return Role::canvas;
    case Kind::divider: return Role::divider;
    case Kind::sheet: return Role::sheet;
    case Kind::popover: return Role::popover;
    case Kind::vstack:
    case Kind::hstack:
    case Kind::zstack:
    case Kind::layout:
    case Kind::viewThatFits: return Role::group;
    // Reached by kinds with no role of their own, such as components, fragments, spacers and
    // geometry readers.
    default: return Role::none;
    }
}

std::string Node::displayText() const {
    const std::string& raw = desc->string;
    if (style.textCase == TextCase::none || raw.empty()) return raw;
    // Case is changed by Unicode rules in the root locale, so the result doesn't depend on the
    // user's language: "i" becomes "I" under a Turkish locale too.
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(raw);
    if (style.textCase == TextCase::uppercase) u.toUpper(icu::Locale::getRoot());
    else u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Changing case can change the number of bytes: "ı" takes two, its capital "I" one. The lead-in is
// therefore converted by itself and its result measured, instead of reusing the raw count. The raw
// lead-in has to end between characters, because a UTF-8 sequence cut in half would not convert to
// the same text.
std::size_t Node::displayLeadIn() const {
    const std::string& raw = desc->string;
    const std::size_t lead = std::min(desc->leadIn, raw.size());
    if (lead == 0 || style.textCase == TextCase::none) return lead;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(raw.substr(0, lead));
    if (style.textCase == TextCase::uppercase) u.toUpper(icu::Locale::getRoot());
    else u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out.size();
}

namespace {

// The texts under a node in reading order; `labels` reads a labelled node as its accessibility
// label, else as the texts it draws.
void collectTexts(const Node& n, std::string& out, bool labels = true) {
    // An accessibility label replaces everything below the node, hence the return. A labelled
    // component is walked into instead of being read by its label.
    if (labels && n.desc->semantics && n.desc->semantics->label && n.kind != Kind::component) {
        if (!out.empty()) out += ' ';
        out += *n.desc->semantics->label;
        return;
    }
    // Only text nodes get the inherited text case; a label node gives its string as described.
    if (n.kind == Kind::text || n.kind == Kind::label) {
        const std::string t = n.kind == Kind::text ? n.displayText() : n.desc->string;
        if (!t.empty()) {
            if (!out.empty()) out += ' ';
            out += t;
        }
        return;
    }
    // All the candidates may be children, but only the chosen one is shown, so the others must not
    // add to the title. `chosen` has to be a valid index; only an empty list is checked for.
    if (n.kind == Kind::viewThatFits) {
        if (!n.children.empty()) collectTexts(*n.children[static_cast<std::size_t>(n.chosen)], out, labels);
        return;
    }
    if (n.label) collectTexts(*n.label, out, labels);
    for (const auto& c : n.children) collectTexts(*c, out, labels);
}

} // namespace

// The node's own label goes first, before its kind is looked at. titleFrom() reads labels only on
// the nodes below, so this check can't be left to it.
std::string Node::title() const {
    if (desc->semantics && desc->semantics->label) return *desc->semantics->label;
    return titleFrom(true);
}

std::string Node::drawnTitle() const { return titleFrom(false); }

std::string Node::titleFrom(bool labels) const {
    switch (kind) {
    case Kind::text: return displayText();
    case Kind::label: return desc->string;
    case Kind::textField:
    case Kind::progress: return desc->string;
    // An image draws no words, so only an accessibility label can give it a title.
    case Kind::image: return {};
    case Kind::button:
    case Kind::link:
    case Kind::menu:
    case Kind::toggle:
    case Kind::picker:
    case Kind::stepper:
    case Kind::disclosure: {
        std::string out;
        // A control is titled by its label alone; its children, such as the items of a menu, stay
        // out of it.
        if (label) collectTexts(*label, out, labels);
        return out;
    }
    default: break;
    }
    // Other kinds have a title only when they are one accessibility element that combines its
    // children. A plain stack of texts gives an empty title, so it isn't mistaken for the texts
    // inside it.
    if (desc->semantics && desc->semantics->isElement && desc->semantics->children == Semantics::Children::combine) {
        std::string out;
        for (const auto& c : children) collectTexts(*c, out, labels);
        if (label) collectTexts(*label, out, labels);
        return out;
    }
    return {};
}

// The index points into the presenter's current description, which may list fewer presentations
// after a rebuild, so it is checked on each call. The pointer returned lives inside that
// description and must not be kept beyond it.
const PresentationSpec* Node::presentation() const {
    if (!presenter || presentationIndex < 0 || !presenter->desc->hooks) return nullptr;
    const auto& specs = presenter->desc->hooks->presentations;
    if (static_cast<std::size_t>(presentationIndex) >= specs.size()) return nullptr;
    return &specs[static_cast<std::size_t>(presentationIndex)];
}

std::string AlertRequest::keyEquivalent(std::size_t index) const {
    if (index >= buttons.size()) return {};
    const auto& b = buttons[index];
    // A key set on the button ends the search, even an empty one, which is how a first button can
    // opt out of Return. The order matters below as well: a lone "Cancel" button is first and so
    // gets Return, not Escape. The title is matched exactly.
    if (b.keyEquivalent) return *b.keyEquivalent;
    if (index == 0) return returnKey;
    if (b.title == "Cancel") return escapeKey;
    return {};
}

// When two buttons share a key, the one shown first wins. Whether that button is enabled is not
// looked at here.
std::optional<std::size_t> AlertRequest::buttonForKey(const std::string& key) const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (keyEquivalent(i) == key) return i;
    return std::nullopt;
}

} // namespace viewkit

namespace viewkit {

// Keeps `sum` equal to the total of `heights`, so the mean needs no walk over the rows. Measuring
// a row again swaps its old height for the new one: going from 40 to 50 raises the sum by 10, and
// the number of rows stays the same.
void LazyMeasures::record(std::uint64_t key, double height) {
    auto [it, fresh] = heights.try_emplace(key, height);
    if (!fresh) {
        sum -= it->second;
        it->second = height;
    }
    sum += height;
}

double LazyStack::offsetOf(std::size_t i) const {
    double y = 0;
    // The spacing after each earlier row is counted: heights 40 and 60 with spacing 8 put row 2 at
    // 116. An index past the end stops after the last row and its spacing.
    for (std::size_t k = 0; k < i && k < heights.size(); ++k) y += heights[k] + spacing;
    return y;
}

// Touching an edge is not meeting. With heights 40, 60, 50 and spacing 8 the rows span 0–40,
// 48–108 and 116–166, so the span from 40 to 116 gives [1, 2). The walk stops at the first row
// that starts at or beyond `to`.
std::pair<std::size_t, std::size_t> LazyStack::rowsMeeting(double from, double to) const {
    std::size_t first = 0, last = 0;
    bool any = false;
    double y = 0;
    for (std::size_t i = 0; i < heights.size() && y < to; ++i) {
        const double end = y + heights[i];
        if (end > from) {
            if (!any) first = i;
            any = true;
            last = i + 1;
        }
        y = end + spacing;
    }
    // A span that falls between two rows, or beyond them all, gives the empty range [0, 0).
    return any ? std::pair{first, last} : std::pair{std::size_t(0), std::size_t(0)};
}

bool LazyStack::covers(double from, double to) const {
    const auto [first, last] = rowsMeeting(from, to);
    // The binary search relies on `built` being ascending. From there both sequences advance
    // together, and the first gap answers false: with rows 1, 2 and 4 built, the range [1, 4)
    // fails at row 3. An empty range is covered.
    auto it = std::lower_bound(built.begin(), built.end(), static_cast<std::uint32_t>(first));
    for (std::size_t i = first; i < last; ++i, ++it)
        if (it == built.end() || *it != i) return false;
    return true;
}

} // namespace viewkit
