/*
 * Sorts the lines of a setup under review into those that can go on and those that stay off, and
 * words the counts, reasons and needs around them. The ReviewGrouping constructor does the sorting
 * once: it fills goesOn and stays from the lines, then builds the blocks by part from goesOn. The
 * counts, filtered lists and summary are worked out from those lists on each call.
 * ReviewRequirements runs afterwards, because it needs the finished stay groups to leave out
 * plugins they already name.
 */
#include "QuendalKit/Vennick/ReviewGrouping.h"

#include "Support/Unicode.h"

#include <algorithm>
#include <set>

namespace quendalkit {

ReviewLine::ReviewLine(std::string id, std::string part, std::string title, std::optional<std::string> note,
                       std::optional<std::string> offReason, std::optional<OffCause> cause)
    : id(std::move(id)), part(std::move(part)), title(std::move(title)), note(std::move(note)),
      offReason(std::move(offReason)), cause(std::move(cause)) {}

ReviewLine::ReviewLine(const SetupLine& line) : id(line.id), part(line.part), title(line.title), cause(line.cause) {
    // A line gets either an off reason or a note, not both: the attention note of a line that is
    // off is dropped.
    if (line.state.isOff()) offReason = line.state.text;
    else note = line.attentionNote;
}

// ---- Blocks and groups ----

std::size_t ReviewGrouping::PartBlock::onCount() const {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const Item& i) { return i.isOn; }));
}

std::vector<std::string> ReviewGrouping::PartBlock::lineIDs() const {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
}

// The part is worth showing only if the group mixes parts; three lines all from one part give
// false.
bool ReviewGrouping::StayGroup::showsParts() const {
    std::set<std::string> parts;
    for (const auto& l : lines) parts.insert(l.part);
    return parts.size() > 1;
}

namespace {
std::string reviewLineCountText(std::size_t n) { return n == 1 ? "1 line" : std::to_string(n) + " lines"; }
} // namespace

std::string ReviewGrouping::StayGroup::countText() const { return reviewLineCountText(lines.size()); }

// ---- Texts ----

std::string ReviewGrouping::list(const std::vector<std::string>& names) {
    // Joins with commas and a last "and": one name stands alone, two give "A and B", three give
    // "A, B and C". The empty list must leave here, since front() needs an element.
    if (names.empty()) return {};
    std::string out = names.front();
    for (std::size_t i = 1; i < names.size(); ++i) out += (i + 1 == names.size() ? " and " : ", ") + names[i];
    return out;
}

std::string ReviewGrouping::gearTitle(const std::optional<SharedGear>& gear) {
    // No gear means that the line's index pointed at nothing in the list.
    if (!gear) return "No matching gear connected";
    // Two roles have a word of their own and an empty one becomes "device". Other roles are shown
    // as they came, isolated like the model, because both are text from the setup.
    const std::string role = gear->role == "speaker"   ? "speakers"
                             : gear->role == "display" ? "monitor"
                             : gear->role.empty()      ? "device"
                                                       : support::unicode::isolated(gear->role);
    return "No " + support::unicode::isolated(gear->model) + " " + role + " connected";
}

// Expects at least one name, which reason checks before calling.
std::string ReviewGrouping::pluginTitle(const std::vector<std::string>& names) {
    std::vector<std::string> shown;
    shown.reserve(names.size());
    for (const auto& n : names) shown.push_back(support::unicode::isolated(n));
    if (shown.size() == 1) return "The plugin " + shown.front() + " is not installed";
    return "The plugins " + list(shown) + " are not installed";
}

// The key decides which lines share a group. It is built from the title, so two gear entries with
// the same model and role fall together, and its prefix keeps a gear, a plugin and a free-text
// reason apart even if their titles were equal.
ReviewGrouping::Reason ReviewGrouping::reason(const ReviewLine& line, const std::vector<SharedGear>& gear) {
    if (line.cause && line.cause->tag == OffCause::Case::gearMissing) {
        std::optional<SharedGear> item;
        const auto index = line.cause->gear;
        // The index comes from the line, so both ends are checked before the cast; a negative one
        // would otherwise turn into a huge position. Lines with an index out of range all get the
        // general title and so share one group.
        if (index >= 0 && index < static_cast<std::int64_t>(gear.size())) item = gear[static_cast<std::size_t>(index)];
        auto title = gearTitle(item);
        return {"gear:" + title, title, StayKind::gear, {}};
    }
    // A plugin cause that names no plugin falls through to the line's own off reason.
    if (line.cause && line.cause->tag == OffCause::Case::pluginsMissing && !line.cause->plugins.empty()) {
        auto title = pluginTitle(line.cause->plugins);
        return {"plugin:" + title, title, StayKind::plugin, line.cause->plugins};
    }
    auto title = line.offReason.value_or("");
    return {"reason:" + title, title, StayKind::other, {}};
}

// ---- Grouping ----

namespace {
std::vector<ReviewLine> reviewLinesOf(const FitPlan& plan) {
    std::vector<ReviewLine> out;
    out.reserve(plan.lines.size());
    for (const auto& l : plan.lines) out.emplace_back(l);
    return out;
}
} // namespace

ReviewGrouping::ReviewGrouping(const FitPlan& plan, const std::vector<SharedGear>& gear)
    : ReviewGrouping(reviewLinesOf(plan), gear) {}

ReviewGrouping::ReviewGrouping(const std::vector<ReviewLine>& lines, const std::vector<SharedGear>& gear) {
    for (const auto& line : lines) {
        // A line that a person switched off could still run on this Mac, so it is listed with
        // those that go on, with isOn false, and joins no stay group.
        const bool byPerson = line.cause && line.cause->tag == OffCause::Case::person;
        if (!line.isOff() || byPerson) {
            goesOn.push_back(Item{line.id, line.part, line.title, line.note, !line.isOff()});
            continue;
        }
        auto r = reason(line, gear);
        // A linear search keeps the groups in the order in which their reasons first appear.
        auto group = std::find_if(stays.begin(), stays.end(), [&](const StayGroup& g) { return g.id == r.key; });
        if (group != stays.end()) {
            group->lines.push_back(StayLine{line.id, line.part, line.title});
            continue;
        }
        StayGroup g;
        g.id = r.key;
        g.title = r.title;
        g.kind = r.kind;
        g.lines = {StayLine{line.id, line.part, line.title}};
        g.pluginNames = r.plugins;
        if (r.kind == StayKind::gear) g.footnote = "Switch these on from the recipe once it is connected.";
        else if (r.kind == StayKind::plugin) g.footnote = "Norvane never installs plugins.";
        stays.push_back(std::move(g));
    }
    // Runs after goesOn is complete. The blocks hold copies of its items, in order of each part's
    // first appearance, even when lines of different parts alternate.
    for (const auto& item : goesOn) {
        auto block =
            std::find_if(blocks.begin(), blocks.end(), [&](const PartBlock& b) { return b.part == item.part; });
        if (block == blocks.end()) blocks.push_back(PartBlock{item.part, {item}});
        else block->items.push_back(item);
    }
    // Four items are the fewest that count as grouped.
    isGrouped = goesOn.size() > 3;
    // Each line went into either goesOn or one stay group, so this equals the items of goesOn plus
    // stayCount().
    lineCount = lines.size();
}

// ---- Derived values ----

std::size_t ReviewGrouping::onCount() const {
    return static_cast<std::size_t>(std::count_if(goesOn.begin(), goesOn.end(), [](const Item& i) { return i.isOn; }));
}

std::size_t ReviewGrouping::stayCount() const {
    std::size_t n = 0;
    for (const auto& g : stays) n += g.lines.size();
    return n;
}

std::vector<ReviewGrouping::Item> ReviewGrouping::switchedOffByPerson() const {
    std::vector<Item> out;
    for (const auto& i : goesOn)
        if (!i.isOn) out.push_back(i);
    return out;
}

std::vector<ReviewGrouping::Item> ReviewGrouping::onNow() const {
    std::vector<Item> out;
    for (const auto& i : goesOn)
        if (i.isOn) out.push_back(i);
    return out;
}

// Keeps the order of the blocks and leaves out a part whose items are all switched off.
std::vector<ReviewGrouping::PartBlock> ReviewGrouping::onNowByPart() const {
    std::vector<PartBlock> out;
    for (const auto& b : blocks) {
        PartBlock on{b.part, {}};
        for (const auto& i : b.items)
            if (i.isOn) on.items.push_back(i);
        if (!on.items.empty()) out.push_back(std::move(on));
    }
    return out;
}

std::string ReviewGrouping::goesOnCountText() const {
    return std::to_string(onCount()) + " of " + std::to_string(canGoOnCount());
}

std::string ReviewGrouping::stayCountText() const { return reviewLineCountText(stayCount()); }

std::optional<std::string> ReviewGrouping::summary() const {
    // A setup without lines has no summary; this must come before the next check, which would
    // otherwise claim that every line lacks something.
    if (lineCount < 1) return std::nullopt;
    if (goesOn.empty())
        return "Nothing goes on yet. Every line needs gear or a plugin this Mac does not have. You can keep the setup, and switch its lines on when you have them.";
    // Items a person switched off are in neither number: of 5 lines with 3 on, 1 switched off by a
    // person and 1 waiting for gear, the text says that 3 things go on and 1 stays off.
    const auto on = onCount();
    std::string out = on == 1 ? "1 thing goes on now." : std::to_string(on) + " things go on now.";
    const auto stay = stayCount();
    out += ' ';
    if (stay == 0) out += "Nothing is left out.";
    else if (stay == 1) out += "1 stays off until this Mac has the gear or plugins.";
    else out += std::to_string(stay) + " stay off until this Mac has the gear or plugins.";
    return out;
}

// ---- Requirements ----

ReviewRequirements::ReviewRequirements(const std::vector<RequirementRow>& rows,
                                       const std::vector<ReviewGrouping::StayGroup>& stays) {
    using Kind = RequirementRow::Kind;
    using Status = RequirementRow::Status;
    // Both sides of the comparison are folded, so " Room Verb" in a group matches "room verb" in a
    // row.
    auto folded = [](std::string_view name) {
        return support::unicode::lowercased(support::unicode::trimmedSpacesAndTabs(name));
    };
    std::set<std::string> told;
    for (const auto& g : stays)
        for (const auto& name : g.pluginNames) told.insert(folded(name));
    for (const auto& row : rows) {
        // A plugin already named by a stay group is not told twice; only missing ones that no
        // line's cause mentions are listed.
        if (row.kind == Kind::plugin && row.status == Status::missing && row.pluginName &&
            !told.contains(folded(*row.pluginName)))
            missingPlugins.push_back(row);
    }

    std::vector<std::string> needs, refused, asked;
    for (const auto& row : rows) {
        if (row.kind == Kind::plugin) continue;
        // Met needs are named too, so the sentence opens with the full list and only then says
        // what is left to do.
        needs.push_back(row.subject);
        if (row.kind == Kind::permission && row.status == Status::missing) refused.push_back(row.subject);
        if (row.kind == Kind::permission && row.status == Status::ask) asked.push_back(row.subject);
    }
    // With plugin rows alone the sentence is left unset, but missingPlugins has already been
    // filled above.
    if (needs.empty()) return;
    std::string out = "Needs " + ReviewGrouping::list(needs) + ".";
    // A missing "macOS 15 or newer" as the only need gives "Needs macOS 15 or newer. Update to
    // macOS 15 or newer."
    for (const auto& row : rows)
        if (row.kind == Kind::macOS && row.status == Status::missing) out += " Update to " + row.subject + ".";
    if (!refused.empty()) out += " Allow " + ReviewGrouping::list(refused) + " in System Settings.";
    if (!asked.empty()) out += " Norvane will ask for " + ReviewGrouping::list(asked) + ".";
    sentence = std::move(out);
}

} // namespace quendalkit
