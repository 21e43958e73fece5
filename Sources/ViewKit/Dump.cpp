/*
 * Renders a built node tree as text in two ways. dumpTree runs a Dumper that writes one indented
 * line per shown node, with DumpOptions deciding which wrappers, layout details, styles and
 * decorations appear. A node without a line of its own passes its indentation on to its children,
 * so leaving out wrappers adds no depth. plainText walks the same tree but collects just the
 * display strings, one per line, including presented content, which the Dumper does not visit.
 * Both go depth first and append to a single string passed by reference.
 */
#include "ViewKit/Dump.h"

#include <cstdio>

#include "ViewKit/Layout.h"
#include "ViewKit/View.h"

namespace viewkit {

namespace {

// %g keeps six significant digits and drops trailing zeros, so 13.0 prints as 13 and 0.1234567 as
// 0.123457; values that differ beyond that look the same in a dump.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

const char* hName(HorizontalAlignment h) {
    switch (h) {
    case HorizontalAlignment::leading: return "leading";
    case HorizontalAlignment::center: return "center";
    case HorizontalAlignment::trailing: return "trailing";
    }
    return "?";
}

const char* vName(VerticalAlignment v) {
    switch (v) {
    case VerticalAlignment::top: return "top";
    case VerticalAlignment::center: return "center";
    case VerticalAlignment::bottom: return "bottom";
    case VerticalAlignment::firstTextBaseline: return "firstTextBaseline";
    case VerticalAlignment::lastTextBaseline: return "lastTextBaseline";
    }
    return "?";
}

// A centred axis is left out: centre on both gives "center", leading with a centred vertical gives
// "leading", and two off-centre axes join with the vertical first, as in "top-leading".
std::string alignmentText(Alignment a) {
    if (a.horizontal == HorizontalAlignment::center && a.vertical == VerticalAlignment::center) return "center";
    if (a.vertical == VerticalAlignment::center) return hName(a.horizontal);
    if (a.horizontal == HorizontalAlignment::center) return vName(a.vertical);
    return std::string(vName(a.vertical)) + "-" + hName(a.horizontal);
}

// Infinity gets its own sign because %g would print "inf"; an absent value gives an empty string.
std::string optNum(const std::optional<double>& v) { return v ? (*v == infinity ? "∞" : num(*v)) : ""; }

std::string frameText(const FrameSpec& f) {
    std::string s;
    // Skips absent constraints and puts the comma before each later entry, so a width of 40 and a
    // maxHeight of 20 read "width 40, maxHeight 20".
    auto add = [&](const char* k, const std::optional<double>& v) {
        if (!v) return;
        if (!s.empty()) s += ", ";
        s += k;
        s += ' ';
        s += optNum(v);
    };
    add("width", f.width);
    add("height", f.height);
    add("minWidth", f.minWidth);
    add("idealWidth", f.idealWidth);
    add("maxWidth", f.maxWidth);
    add("minHeight", f.minHeight);
    add("idealHeight", f.idealHeight);
    add("maxHeight", f.maxHeight);
    if (!(f.alignment == Alignment{})) s += ", " + alignmentText(f.alignment);
    return s;
}

// Uses the shortest form that loses nothing: one number when all four sides agree, "h 13, v 6" for
// 13 at the sides and 6 above and below, and otherwise top, leading, bottom, trailing in that
// order.
std::string insetsText(const EdgeInsets& e) {
    if (e.top == e.leading && e.top == e.bottom && e.top == e.trailing) return num(e.top);
    if (e.top == e.bottom && e.leading == e.trailing) return "h " + num(e.leading) + ", v " + num(e.top);
    return num(e.top) + " " + num(e.leading) + " " + num(e.bottom) + " " + num(e.trailing);
}

std::string decorationsText(const Desc& d) {
    std::string s;
    // Follows the order of the list, because the same modifiers in another order can lay out
    // differently: padding inside a frame is not padding around it.
    for (const auto& dec : d.decorations) {
        switch (dec.type) {
        case Decoration::Type::padding: s += " .padding(" + insetsText(dec.insets) + ")"; break;
        case Decoration::Type::frame: s += " .frame(" + frameText(dec.frame) + ")"; break;
        case Decoration::Type::fixedSize: s += " .fixedSize"; break;
        case Decoration::Type::background: s += " .background"; break;
        case Decoration::Type::overlay: s += " .overlay"; break;
        case Decoration::Type::opacity: s += " .opacity(" + num(dec.value) + ")"; break;
        case Decoration::Type::offset: s += " .offset(" + num(dec.offset.x) + ", " + num(dec.offset.y) + ")"; break;
        case Decoration::Type::clip: s += " .clip(" + dec.shape.describe() + ")"; break;
        case Decoration::Type::shadow: s += " .shadow(" + num(dec.value) + ")"; break;
        case Decoration::Type::scale:
            // The short form needs both equal factors and the centre anchor; otherwise the two
            // factors and the anchor are spelled out, so an off-centre uniform scale stays
            // distinguishable.
            if (dec.value == dec.value2 && dec.anchor == UnitPoint::center())
                s += " .scaleEffect(" + num(dec.value) + ")";
            else
                s += " .scaleEffect(" + num(dec.value) + ", " + num(dec.value2) + ", anchor " + num(dec.anchor.x) +
                     "," + num(dec.anchor.y) + ")";
            break;
        case Decoration::Type::layoutPriority: s += " .layoutPriority(" + num(dec.value) + ")"; break;
        case Decoration::Type::contentShape: s += " .contentShape(" + dec.shape.describe() + ")"; break;
        }
    }
    return s;
}

std::string styleText(const Node& n) {
    std::string s = " {" + n.style.font.describe();
    if (n.style.foreground) s += ", " + n.style.foreground->describe();
    if (n.kind == Kind::button) {
        // A custom style object wins over the built-in one, and the automatic built-in style is
        // not mentioned. A primary brand button therefore adds ", BrandButtonStyle(primary)" after
        // its font and any foreground.
        if (n.style.buttonStyle) s += ", " + n.style.buttonStyle->describe();
        else if (n.style.builtinButtonStyle != BuiltinButtonStyle::automatic)
            s += std::string(", ") + builtinButtonStyleName(n.style.builtinButtonStyle);
    }
    if (n.style.controlSize != ControlSize::regular) s += std::string(", ") + controlSizeName(n.style.controlSize);
    return s + "}";
}

// Keeps references to the options and the output string, so both must outlive it; dumpTree meets
// this by using it as a temporary within one statement.
class Dumper {
  public:
    Dumper(const DumpOptions& o, std::string& out) : o_(o), out_(out) {}

    // Works in three stages: the switch composes the line and sets the two flags, the line is then
    // extended and written if ownLine holds, and last come the label, children and decorations.
    // n.desc must be set, since it is dereferenced straight away.
    void node(const Node& n, int indent) {
        const Desc& d = *n.desc;
        std::string line;
        bool showChildren = true;
        // False makes the node transparent: its line is dropped, but its children are still
        // visited, at this node's own indentation.
        bool ownLine = true;
        switch (n.kind) {
        case Kind::component:
            ownLine = o_.components;
            line = "<" + (n.view ? n.view->name() : std::string("View")) + ">";
            break;
        case Kind::vstack:
        case Kind::hstack:
        case Kind::zstack:
            line = n.lazy ? "LazyVStack" : kindName(n.kind);
            if (o_.layout) {
                line += " (" + alignmentText(d.alignment);
                if (d.spacing) line += ", spacing " + num(*d.spacing);
                line += ")";
            }
            break;
        // The description comes from the custom layout object; without a control or a layout in
        // it, the bare word stands in.
        case Kind::layout: line = d.control && d.control->layout ? d.control->layout->describe() : "Layout"; break;
        case Kind::viewThatFits:
            ownLine = o_.layout;
            line = "ViewThatFits";
            break;
        case Kind::geometry:
        case Kind::timeline:
            ownLine = o_.layout;
            line = kindName(n.kind);
            break;
        case Kind::scrollView: line = "ScrollView"; break;
        case Kind::text: line = "Text " + quoted(n.displayText()); break;
        case Kind::label: line = "Label " + quoted(d.string) + " (" + d.symbol + ")"; break;
        case Kind::image:
            // A bitmap is shown by its pixel size, any other image by its symbol. The scaling word
            // appears just for a resizable bitmap: fit or fill when a content mode is set, else
            // "resizable".
            if (d.bitmap) {
                line = "Image bitmap " + std::to_string(d.bitmap->pixelWidth()) + "x" +
                       std::to_string(d.bitmap->pixelHeight());
                if (d.resizable)
                    line += d.contentMode ? (*d.contentMode == ContentMode::fit ? " fit" : " fill") : " resizable";
            } else {
                line = "Image " + d.symbol;
            }
            break;
        case Kind::shape:
            // Shapes get a line when either layout or styles are asked for, since their paint
            // belongs to both views of the tree.
            ownLine = o_.layout || o_.styles;
            line = "Shape " + d.shape.describe();
            if (d.paint.fill) line += " fill " + d.paint.fill->describe();
            if (d.paint.stroke)
                line += (d.paint.strokeInside ? " strokeBorder " : " stroke ") + d.paint.stroke->describe() + " " +
                        num(d.paint.lineWidth);
            break;
        case Kind::spacer:
            ownLine = o_.layout;
            line = "Spacer";
            if (d.minLength > 0) line += " (min " + num(d.minLength) + ")";
            break;
        case Kind::divider: line = "Divider"; break;
        case Kind::button:
            line = "Button " + quoted(n.title());
            // A button whose label is more than a text or an icon shows its label inside.
            showChildren = o_.layout || (n.label && n.label->kind != Kind::text && n.label->kind != Kind::label &&
                                         n.label->kind != Kind::image);
            if (d.control && d.control->role != ButtonRole::none)
                line += std::string(" [") + buttonRoleName(d.control->role) + "]";
            if (d.control && d.control->shortcut) {
                // Return and Escape get their own signs without ⌘; any other key is printed after
                // ⌘, so a shortcut on "s" reads "⌘s".
                if (d.control->shortcut->key == returnKey) line += " ⏎";
                else if (d.control->shortcut->key == escapeKey) line += " ⎋";
                else line += " ⌘" + d.control->shortcut->key;
            }
            break;
        case Kind::link:
            line = "Link " + quoted(n.title()) + " → " + d.string;
            showChildren = false;
            break;
        case Kind::menu:
            line = "Menu " + quoted(n.title());
            // Without this option the items are left out and the menu is a single line with its
            // title.
            showChildren = o_.menuItems;
            break;
        case Kind::toggle:
            line = "Toggle " + quoted(n.title()) + (n.on ? " on" : " off");
            showChildren = false;
            break;
        case Kind::slider:
            line = "Slider " + num(n.number);
            if (d.control) line += " (" + num(d.control->minimum) + "…" + num(d.control->maximum) + ")";
            break;
        case Kind::stepper:
            line = "Stepper " + quoted(n.title()) + " " + num(n.number);
            showChildren = false;
            break;
        case Kind::picker: {
            line = "Picker " + quoted(n.title());
            const auto* c = d.control.get();
            if (c) {
                line += " = ";
                // The index is checked at both ends before use, so a negative or too large one
                // prints "none". With options A and B and index 1 the line ends in = "B" [A | B].
                line += n.selectedIndex >= 0 && static_cast<std::size_t>(n.selectedIndex) < c->options.size()
                            ? quoted(c->options[static_cast<std::size_t>(n.selectedIndex)].title)
                            : std::string("none");
                line += " [";
                for (std::size_t i = 0; i < c->options.size(); ++i) {
                    if (i) line += " | ";
                    line += c->options[i].title;
                }
                line += "]";
            }
            showChildren = false;
            break;
        }
        case Kind::textField: {
            // A secure field prints one asterisk per byte of its value, so a character that takes
            // two bytes in UTF-8 counts as two. The first quoted string is the descriptor's, the
            // one after the equals sign the current value.
            const bool secure = d.control && d.control->secure;
            line = std::string(secure ? "SecureField " : "TextField ") + quoted(d.string) + " = " +
                   quoted(secure ? std::string(n.textValue.size(), '*') : n.textValue);
            break;
        }
        case Kind::progress:
            line = "ProgressView";
            // Numbers appear just when a progress value was given, with the total taken as 1 if
            // none was set: half done reads "ProgressView 0.5/1".
            if (d.control && d.control->progressValue)
                line += " " + num(n.number) + "/" + num(d.control->progressTotal.value_or(1));
            if (!d.string.empty()) line += " " + quoted(d.string);
            break;
        case Kind::disclosure: line = "DisclosureGroup " + quoted(n.title()) + (n.expanded ? " ▾" : " ▸"); break;
        case Kind::canvas: line = "Canvas"; break;
        case Kind::sheet: line = "Sheet"; break;
        case Kind::popover: line = std::string("Popover") + (o_.layout ? " (arrow)" : ""); break;
        default: line = kindName(n.kind); break;
        }
        // These additions belong to the node's own line, so a transparent node shows none of its
        // semantics, styles or decorations there.
        if (ownLine) {
            if (isControl(n.kind) && !n.style.enabled) line += " (disabled)";
            if (const Semantics* s = n.semantics()) {
                // An accessibility label is printed where the line doesn't already carry a title
                // or text, hence not for buttons, texts and other controls.
                if (s->label && n.kind != Kind::button && n.kind != Kind::text && isControl(n.kind) == false)
                    line += " [label " + quoted(*s->label) + "]";
                if (s->isSelected) line += " (selected)";
                if (o_.styles && s->hidden) line += " (hidden)";
                if (o_.styles && s->updatesFrequently) line += " (updates frequently)";
                if (o_.styles && s->help) line += " help " + quoted(*s->help);
                if (o_.styles && s->hint) line += " hint " + quoted(*s->hint);
            }
            // Only these four kinds get the font and colour suffix; containers are left without
            // one even when styles are on.
            if (o_.styles &&
                (n.kind == Kind::text || n.kind == Kind::image || n.kind == Kind::label || n.kind == Kind::button))
                line += styleText(n);
            if (o_.layout) line += decorationsText(d);
            out_.append(static_cast<std::size_t>(indent) * 2, ' ');
            out_ += line;
            out_ += '\n';
        }
        // Depth grows only below a written line. A Text inside a hidden component at indent 1 is
        // itself written at indent 1, two spaces in, instead of at indent 2.
        const int inner = ownLine ? indent + 1 : indent;
        if (n.kind == Kind::viewThatFits) {
            // Just the chosen alternative is shown, as the others are not on screen. chosen is
            // used as an index unchecked, so it must be in range whenever there are children.
            if (!n.children.empty()) node(*n.children[static_cast<std::size_t>(n.chosen)], inner);
        } else {
            // The label comes before the children. A button's label follows showChildren alone,
            // while other kinds need the layout option as well, because their title is already on
            // the line.
            if (showChildren && n.label && (n.kind == Kind::button || o_.layout)) node(*n.label, inner);
            if (showChildren)
                for (const auto& c : n.children) node(*c, inner);
        }
        // Does not depend on showChildren, so a link or toggle that hides its children still lists
        // its decorations.
        if (o_.decorations)
            for (const auto& c : n.decorations) node(*c, inner);
    }

  private:
    const DumpOptions& o_;
    std::string& out_;
};

// In the switch below, return ends the walk at that node, leaving out its children, decorations
// and presented content, while break lets the walk go on into them.
void plain(const Node& n, std::string& out) {
    // Empty strings are dropped, so an untitled control leaves no blank line.
    auto line = [&](const std::string& s) {
        if (s.empty()) return;
        out += s;
        out += '\n';
    };
    switch (n.kind) {
    case Kind::text: line(n.displayText()); return;
    case Kind::label: line(n.desc->string); return;
    case Kind::button:
    case Kind::link:
    case Kind::toggle:
    case Kind::picker:
    case Kind::stepper: line(n.title()); return;
    case Kind::menu: line(n.title()); return;
    // Unlike the controls above, a disclosure goes on to its children after its title, so any
    // content it holds at that moment is collected too.
    case Kind::disclosure: line(n.title()); break;
    case Kind::textField: line(n.textValue.empty() ? n.desc->string : n.textValue); return;
    case Kind::viewThatFits:
        // Goes into the chosen alternative alone; collecting them all would repeat the same text
        // once per variant.
        if (!n.children.empty()) plain(*n.children[static_cast<std::size_t>(n.chosen)], out);
        return;
    default: break;
    }
    // Children come first, then decorations, then presented content, so the text of a presented
    // view follows that of the node presenting it.
    for (const auto& c : n.children) plain(*c, out);
    for (const auto& c : n.decorations) plain(*c, out);
    for (const auto& c : n.presented) plain(*c, out);
}

} // namespace

// indent is the starting level, not a number of spaces: 2 begins the root's line four spaces in.
// The result is empty if no node gets a line; otherwise it ends in a newline.
std::string dumpTree(const Node& root, const DumpOptions& options, int indent) {
    std::string out;
    Dumper(options, out).node(root, indent);
    return out;
}

std::string plainText(const Node& root) {
    std::string out;
    plain(root, out);
    return out;
}

} // namespace viewkit
