/*
 * Builds the blocks that tell a person what a setup puts on, what stays off and what is still
 * needed. groupedLines takes the session's ReviewGrouping and passes it to the sections for both
 * sides, while waitingCards turns the same grouping into short lists of what is on and what waits.
 * Nothing is stored here: switches and disclosure rows write back to the session through bindings,
 * and the next build reads the new grouping. `editable` separates the list with switches from the
 * one that is only read. Without a grouping, the functions that need one return an empty element.
 */
#include "Quendal/Vennick/TakeReviewBlocks.h"
#include "Support/Unicode.h"

#include <memory>
#include <string>
#include <vector>

#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp::takereview {

using namespace viewkit;
using quendalkit::ReviewGrouping;
namespace words = quendalkit::VennickWords;

namespace {

// A text that wraps onto as many lines as it needs.
Element wrapped(std::string text) { return Text(std::move(text)).fixedSize(false, true); }

Element secondaryCaption(std::string text) {
    return wrapped(std::move(text)).font(Brand::caption).foregroundStyle(Color::secondary());
}

// A secondary caption whose lead-in ("Microphone: ") is semibold.
Element leadInCaption(std::string leadIn, std::string rest) {
    return LeadInText(std::move(leadIn), std::move(rest))
        .fixedSize(false, true)
        .font(Brand::caption)
        .foregroundStyle(Color::secondary());
}

// A name without a known link gives an empty element, so callers can pass each plugin name without
// checking first.
Element pluginLinkFor(const std::string& name) {
    auto url = TakeSession::pluginLink(name);
    if (!url) return Empty();
    return Link("Where to get " + support::unicode::isolated(name), *url).font(Brand::caption);
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
        // The comma depends on the text so far and not on the position, so one item stands alone
        // and two become "A, B". An empty list gives an empty text.
        if (!out.empty()) out += ", ";
        out += i;
    }
    return out;
}

Element partHeading(TakeSession& s, const ReviewGrouping::PartBlock& block, bool editable) {
    const std::string title = words::partTitle(block.part);
    // Stays a default element when the list is only read. In the editable list it becomes either
    // the switch for the whole part or a clear placeholder.
    Element lead;
    if (editable) {
        if (block.showsSwitch()) {
            // The state and the ids are copies from this build. The switch reads the copy, so it
            // shows a new position only after toggle() has changed the session and the heading is
            // built again.
            const bool on = block.switchOn();
            std::shared_ptr<TakeSession> session = s.shared_from_this();
            std::vector<std::string> ids = block.lineIDs();
            // The whole list of ids goes to the session in one call, so the part's lines get the
            // same value together.
            lead = Toggle("", Binding<bool>([on] { return on; }, [session, ids](bool v) { session->toggle(ids, v); }))
                       .labelsHidden()
                       .toggleStyle(ToggleStyle::switchStyle)
                       .controlSize(ControlSize::small)
                       .accessibilityLabel("All of " + title);
        } else {
            // Fills the switch's place, so the title of a part without a switch does not slide to
            // the left edge.
            lead = Rectangle().fill(Color::clear()).frame(38, 1);
        }
    }
    // With switches, a part with two of its three lines on reads "2 of 3". Without them the on
    // state means nothing to the reader, and the same part reads "3 lines".
    const std::string count = editable ? std::to_string(block.onCount()) + " of " + std::to_string(block.items.size())
                                       : lineCount(block.items.size());
    return HStack(center, 10,
                  {
                      lead,
                      Text(title).font(Brand::headline),
                      Spacer(8),
                      Text(count).font(Brand::caption).foregroundStyle(Color::secondary()),
                  });
}

// `tag` puts the part's name beside the title, for a flat list where no heading names it.
// `editable` adds the switch and, for a line that is on, what it would change.
Element lineRow(TakeSession& s, const ReviewGrouping::Item& item, bool tag, bool editable) {
    Element toggle;
    if (editable) {
        std::shared_ptr<TakeSession> session = s.shared_from_this();
        const bool on = item.isOn;
        // Only the line's id is captured, not the item, because the item belongs to a grouping
        // that may be gone when the switch is used.
        toggle =
            Toggle("", Binding<bool>([on] { return on; }, [session, id = item.id](bool v) { session->toggle(id, v); }))
                .labelsHidden()
                .toggleStyle(ToggleStyle::switchStyle)
                .controlSize(ControlSize::small)
                .accessibilityLabel(item.title);
    }
    Element title =
        tag ? Flow(6, {Text(item.title).font(Brand::headline),
                       Text(words::partTitle(item.part)).font(Brand::caption2).foregroundStyle(Color::secondary())})
            : wrapped(item.title).font(Brand::headline);
    std::vector<Element> column{title};
    if (item.note) column.push_back(secondaryCaption(*item.note));
    if (editable && item.isOn) {
        // A line that is off changes nothing, so its details are left out. A line without an entry
        // in the map simply gets no disclosure row.
        const auto& changes = s.changes.get();
        if (auto it = changes.find(item.id); it != changes.end()) column.push_back(changeDisclosure(it->second));
    }
    return HStack(top, 10, {toggle, VStack(leading, 3, Children(std::move(column))), Spacer(8)});
}

Element stayGroup(TakeSession& s, const ReviewGrouping::StayGroup& group) {
    // A group holding just the typing language needs no list to open, so it becomes a plain row
    // with a switch that is fixed at off: the getter gives false, the setter does nothing and the
    // control is disabled. With a second line in the group, the normal disclosure row below is
    // used.
    if (group.lines.size() == 1 && group.lines.front().part == "typingLanguage") {
        return HStack(center, 10,
                      {
                          Toggle("Typing language", Binding<bool>([] { return false; }, [](bool) {}))
                              .labelsHidden()
                              .toggleStyle(ToggleStyle::switchStyle)
                              .controlSize(ControlSize::small)
                              .disabled(true)
                              .accessibilityLabel("Typing language"),
                          VStack(leading, 2,
                                 {
                                     Text("Typing language").font(Brand::subheadline).fontWeight(FontWeight::semibold),
                                     Text(group.title).font(Brand::caption).foregroundStyle(Color::secondary()),
                                 }),
                          Spacer(),
                      });
    }
    std::vector<Element> content;
    // The group decides once for all its lines whether each one also names its part.
    const bool parts = group.showsParts();
    for (const auto& line : group.lines) {
        content.push_back(HStack(center, 6,
                                 {
                                     wrapped(line.title).font(Brand::subheadline),
                                     parts ? Element(Text("· " + words::partTitle(line.part))
                                                         .font(Brand::caption)
                                                         .foregroundStyle(Color::secondary()))
                                           : Empty(),
                                 })
                              .id(Key(line.id)));
    }
    // The footnote and the plugin links belong to the group as a whole, so they come after its
    // last line and are hidden with the lines when the row is closed.
    if (group.footnote) content.push_back(secondaryCaption(*group.footnote).padding(Edge::top, 2));
    for (const auto& name : group.pluginNames) content.push_back(pluginLinkFor(name));
    std::shared_ptr<TakeSession> session = s.shared_from_this();
    // Whether the row is open is kept in the session under the group's id, so it outlasts a
    // rebuild of this view.
    Binding<bool> open([session, id = group.id] { return session->openGroups.get().contains(id); },
                       [session, id = group.id](bool v) {
                           // toggleGroup flips the state and takes no value, so it is called only
                           // when the wanted state differs. Without the check, setting an open
                           // group to open would close it.
                           if (v != session->openGroups.get().contains(id)) session->toggleGroup(id);
                       });
    Element label =
        HStack(center,
               {
                   wrapped(group.title).font(Brand::headline).multilineTextAlignment(TextAlignment::leading),
                   Spacer(8),
                   Text(group.countText()).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(),
               })
            .accessibilityElement(Semantics::Children::combine);
    return DisclosureRow(std::move(label),
                         {VStack(leading, 4, Children(std::move(content))).padding(EdgeInsets{0, 22, 2, 0})},
                         std::move(open));
}

} // namespace

// Only 1 takes the singular; 0 gives "0 lines".
std::string lineCount(std::size_t n) { return n == 1 ? std::string("1 line") : std::to_string(n) + " lines"; }

// Noun and verb change together: 1 gives "1 setting changes" and 3 gives "3 settings change", each
// followed by the same hint about the order of the values.
std::string changeLabel(std::int64_t changed) {
    return std::to_string(changed) + (changed == 1 ? " setting changes" : " settings change") + " · before → after";
}

Element sectionHead(const std::string& title, const std::string& count) {
    return HStack(firstTextBaseline,
                  {
                      SectionLabel(title),
                      Spacer(8),
                      Text(count).font(Brand::caption).foregroundStyle(Color::secondary()),
                  })
        .accessibilityElement(Semantics::Children::combine);
}

Element reviewSummary(const std::string& text) {
    return wrapped(text)
        .font(Brand::subheadline)
        .fontWeight(FontWeight::medium)
        .padding(EdgeInsets{10, 12, 10, 12})
        .frame(FrameSpec{.maxWidth = infinity, .alignment = Alignment::leading()})
        .background(Brand::violet.opacity(0.16), Shape::roundedRectangle(10));
}

Element changeDisclosure(const quendalkit::LineChange& ch) {
    // Nothing would change, so a plain sentence takes the place of a disclosure row that would
    // open onto nothing.
    if (ch.changed == 0)
        return Text("No change: your settings already match.").font(Brand::caption).foregroundStyle(Color::secondary());
    std::vector<Element> lines;
    for (const auto& e : ch.examples)
        lines.push_back(wrapped(e).font(Brand::caption2).foregroundStyle(Color::secondary()).textSelection());
    // Comes after the examples and only for a count of at least one, so the list never ends in
    // "…and 0 more".
    if (ch.more() >= 1)
        lines.push_back(Text("…and " + std::to_string(ch.more()) + " more")
                            .font(Brand::caption2)
                            .foregroundStyle(Color::secondary()));
    return Element(DisclosureRow(Text(changeLabel(ch.changed)),
                                 {VStack(leading, 2, Children(std::move(lines))).padding(Edge::top, 2)}))
        .font(Brand::caption);
}

Element goesOnSection(TakeSession& s, const ReviewGrouping& g, bool editable) {
    if (g.goesOn.empty()) return Empty();
    // The editable heading uses the grouping's own count text, while the list that is only read
    // gives the number of lines that can go on.
    const std::string count = editable ? g.goesOnCountText() : lineCount(g.canGoOnCount());
    std::vector<Element> entries;
    // A grouped list has one heading per part with its lines below. Otherwise the lines follow
    // each other in the order of `goesOn`.
    if (g.isGrouped) {
        for (std::size_t b = 0; b < g.blocks.size(); ++b) {
            const auto& block = g.blocks[b];
            std::vector<Element> parts;
            // Dividers stand between entries and not before the first one, so three parts get two
            // of them. The lines below follow the same rule.
            if (b > 0) parts.push_back(Divider());
            parts.push_back(partHeading(s, block, editable).padding(Edge::vertical, 2));
            for (std::size_t i = 0; i < block.items.size(); ++i) {
                const auto& item = block.items[i];
                // The inset of 48 is the 38 of the heading's placeholder plus the row spacing of
                // 10, so the divider starts level with the title of a heading without a switch. A
                // change to either number has to be made here too. Without switches the divider
                // runs the full width.
                Element divider = i > 0 ? (editable ? Divider().padding(Edge::leading, 48) : Divider()) : Empty();
                // The divider and its row share the line's id, so they stay together as one entry
                // when the list is built again.
                parts.push_back(Group({divider, lineRow(s, item, false, editable)}).id(Key(item.id)));
            }
            entries.push_back(Group(Children(std::move(parts))).id(Key(block.part)));
        }
    } else {
        // With one block every line would carry the same part name, so the tag appears only from
        // two blocks on.
        const bool tag = g.blocks.size() > 1;
        for (std::size_t i = 0; i < g.goesOn.size(); ++i) {
            const auto& item = g.goesOn[i];
            entries.push_back(Group({i > 0 ? Divider() : Empty(), lineRow(s, item, tag, editable)}).id(Key(item.id)));
        }
    }
    return VStack(leading, 6, {sectionHead("Goes on now", count), BrandCard(Children(std::move(entries)))});
}

Element staysOffSection(TakeSession& s, const ReviewGrouping& g) {
    if (g.stays.empty()) return Empty();
    std::vector<Element> entries;
    for (std::size_t i = 0; i < g.stays.size(); ++i)
        entries.push_back(Group({i > 0 ? Divider() : Empty(), stayGroup(s, g.stays[i])}).id(Key(g.stays[i].id)));
    return VStack(leading, 6,
                  {sectionHead("Stays off for now", g.stayCountText()), BrandCard(Children(std::move(entries)))});
}

// The lines, the counts and the needs come from the session's grouping and requirements; `plan` is
// asked only whether it has any lines. Callers therefore have to pass the plan of this same
// session.
Element groupedLines(TakeSession& s, const quendalkit::FitPlan& plan, bool editable) {
    auto grouping = s.grouping();
    if (!grouping) return Empty();
    const ReviewGrouping& g = *grouping;
    // The summary belongs to the list with switches. The list that is only read goes without it,
    // even when the grouping has one.
    auto summary = editable ? g.summary() : std::nullopt;
    return VStack(leading, 12,
                  {
                      summary ? reviewSummary(*summary) : Empty(),
                      goesOnSection(s, g, editable),
                      staysOffSection(s, g),
                      plan.lines.empty() ? Element(BrandCard({Text("Nothing in this setup can be used on this Mac.")
                                                                  .font(Brand::subheadline)
                                                                  .foregroundStyle(Color::secondary())}))
                                         : Empty(),
                      reviewNeeds(quendalkit::ReviewRequirements(s.requirements(), g.stays)),
                  });
}

Element waitingCards(TakeSession& s) {
    auto grouping = s.grouping();
    // A grouping without lines would give cards with nothing in them, so none are built.
    if (!grouping || grouping->lineCount < 1) return Empty();
    const ReviewGrouping& g = *grouping;
    const auto onNow = g.onNow();
    const auto& applied = s.applied.get();
    std::vector<Element> on;
    if (onNow.empty()) on.push_back(Text("Nothing yet").font(Brand::caption).foregroundStyle(Color::secondary()));
    for (const auto& block : g.onNowByPart()) {
        std::vector<std::string> titles;
        for (const auto& item : block.items) titles.push_back(support::unicode::isolated(item.title));
        // Each part becomes one caption with its titles in a row, so two lines A and B of one part
        // read as the part's title, a colon and "A, B".
        on.push_back(leadInCaption(words::partTitle(block.part) + ": ", joined(titles)));
        // The joined caption has no room for notes, so each note follows on a line of its own that
        // repeats the title it belongs to.
        for (const auto& item : block.items)
            if (item.note) on.push_back(secondaryCaption(support::unicode::isolated(item.title) + ": " + *item.note));
    }
    std::vector<Element> cards{
        VStack(leading, 6,
               {
                   sectionHead(applied && applied->notLive ? "Goes on when you apply the recipe" : "On now",
                               std::to_string(onNow.size())),
                   BrandCard(Children(std::move(on))),
               })};
    const auto off = g.switchedOffByPerson();
    // The second card needs only one of its two sources: lines that cannot go on yet, or lines
    // that the person switched off.
    if (!g.stays.empty() || !off.empty()) {
        std::vector<Element> waiting;
        if (!off.empty()) {
            std::vector<std::string> titles;
            for (const auto& item : off) titles.push_back(item.title);
            waiting.push_back(leadInCaption("You switched off: ", joined(titles)));
        }
        for (const auto& group : g.stays) {
            std::vector<std::string> titles;
            for (const auto& line : group.lines) titles.push_back(line.title);
            waiting.push_back(leadInCaption(group.title + ": ", joined(titles)));
        }
        cards.push_back(VStack(leading, 6,
                               {
                                   sectionHead("Stays off for now", std::to_string(g.stayCount() + off.size())),
                                   BrandCard(Children(std::move(waiting))),
                               }));
    }
    return VStack(leading, 12, Children(std::move(cards)));
}

Element reviewNeeds(const quendalkit::ReviewRequirements& requirements) {
    std::vector<Element> items;
    if (requirements.sentence) items.push_back(secondaryCaption(*requirements.sentence));
    for (const auto& row : requirements.missingPlugins) {
        // The full stops are added here, so title and detail have to come without one at their
        // end.
        items.push_back(secondaryCaption(row.title + ". " + row.detail + ".").id(Key(row.id())));
        // The link comes directly after its own row. A row that names no plugin gets none.
        if (row.pluginName) items.push_back(pluginLinkFor(*row.pluginName));
    }
    return Group(Children(std::move(items)));
}

// The element's id is made from the session's failure count and not from the text. When the same
// message comes back after the count has moved, it is a new element and not the old one left
// standing.
Element messageLine(const TakeSession& s) {
    const auto& message = s.message.get();
    if (!message) return Empty();
    const Color bad = StatusChip::textColor(StatusChip::bad);
    return HStack(top, 6,
                  {
                      Image("exclamationmark.triangle.fill").foregroundStyle(bad),
                      Text(support::shown::sentence(*message))
                          .font(Brand::subheadline)
                          .foregroundStyle(bad)
                          .fixedSize(false, true)
                          .textSelection(),
                  })
        .accessibilityElement(Semantics::Children::combine)
        .id(Key(TakeSession::messageKey(s.failures.get())));
}

Element doneLine(const std::string& text) {
    return HStack(top, 6,
                  {
                      Image("checkmark.circle.fill").foregroundStyle(Color::green()),
                      Text(text).font(Brand::subheadline).fixedSize(false, true),
                  })
        .accessibilityElement(Semantics::Children::combine);
}

// Gives the needs on their own, from the same requirements and stay groups that groupedLines uses
// for its last row, so the two agree for one session.
Element sessionNeeds(const TakeSession& s) {
    auto grouping = s.grouping();
    if (!grouping) return Empty();
    return reviewNeeds(quendalkit::ReviewRequirements(s.requirements(), grouping->stays));
}

} // namespace vennickapp::takereview
