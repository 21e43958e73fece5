/*
 * Draws the sheet in which a person shares a setup, sends an update to one or saves it as a file,
 * and presents that sheet. The session's step drives it: content() shows what goes in, then the
 * description, a busy row and the result, unless sharing is closed before it starts. The views
 * keep almost nothing themselves; bindings and buttons write to the shared session, and its
 * published values decide what is drawn next. Closing means clearing the controller's sharing
 * session, which the presenter's binding reads as no sheet. Preview and list buttons first close
 * the sheet, then move the controller to the person's own setups.
 */
#include "Quendal/Vennick/ShareFlowView.h"

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/FieldText.h"
#include "Quendal/Vennick/GearTags.h"
#include "Quendal/Vennick/NoticesBar.h"
#include "Quendal/Vennick/TakeSession.h"
#include "QuendalKit/Vennick/ShareFields.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

namespace vennickapp {

using namespace viewkit;
using Kind = ShareSession::Mode::Kind;
using Step = ShareSession::Step;
namespace fields = quendalkit::ShareFields;

namespace {

const Font stepTitleFont = Font::system(20, FontWeight::semibold, FontDesign::rounded);
// Stands in for the message of a "shape" violation, see violationText().
constexpr const char* unreadableSettings = "Norvane couldn’t read some of these settings.";

Element stepTitle(std::string text) { return Text(std::move(text)).font(stepTitleFont).accessibilityHeader(); }

Element secondaryText(std::string text, const Font& font) {
    return Text(std::move(text)).font(font).foregroundStyle(Color::secondary()).fixedSize(false, true);
}

// A "shape" violation gets the fixed sentence instead of its own message; every other limit shows
// its message, put through shown::sentence first. Part rows and the error card on the describe
// step both use this, so the same violation reads alike in both.
std::string violationText(const quendalkit::SharedSetupViolation& v) {
    return v.limit == "shape" ? std::string(unreadableSettings) : support::shown::sentence(v.message);
}

// Two-way binding onto a published string. It holds only a bare pointer to the field, so the
// session that owns the field must outlive the binding. Writing goes through setIfChanged, so that
// a text field handing back the same text doesn't count as a change.
Binding<std::string> bound(runtime::Published<std::string>& text) {
    auto* p = &text;
    return Binding<std::string>([p] { return p->get(); }, [p](std::string v) { p->setIfChanged(std::move(v)); });
}

// Hands the session's handle in once the controller knows it, then the shelf copy of an update.
runtime::Task<> startJob(std::shared_ptr<ShareSession> s, std::shared_ptr<VennickController> c) {
    // A file needs neither a handle nor a shelf copy, so this mode ends before the controller is
    // asked to refresh anything.
    if (s->mode.kind == Kind::file) co_return;
    // Awaited before the handle is read, since the controller may know it only after this refresh.
    co_await c->refreshMine();
    // Fills the field only while it is still empty: the person may have typed a handle during the
    // refresh, and that text must not be overwritten.
    if (s->handleText.get().empty() && c->handle()) s->handleText.set(*c->handle());
    if (s->mode.kind == Kind::update) co_await s->loadPrevious();
}

// Finds the person's own card with this id and opens it as a take session. Both parameters are
// taken by value so that they live in the coroutine's frame across the await. If the list isn't
// loaded or holds no such id, it ends without opening anything.
runtime::Task<> openPreview(std::shared_ptr<VennickController> c, std::string id) {
    if (!c->mine.get()) co_return;
    for (const auto& card : c->mine.get()->vennick) {
        if (card.id != id) continue;
        auto take = std::make_shared<TakeSession>(c, card);
        // Marked as own before the session is published below, so nothing that watches the
        // controller's take sees it without the mark.
        take->isOwn = true;
        // Published before load() is awaited, so the page can show the session while it is still
        // loading.
        c->take.set(take);
        co_await take->load();
        // Ends here rather than going on with the loop: the list may have been replaced during the
        // await, which would leave the loop's iterators pointing at the old one.
        co_return;
    }
}

// A labelled text field with a hint at the right of its label; callers pass either a rule or a
// running count as the hint. The visible label is a separate text, so it is given to the field
// again for accessibility.
Element field(std::string label, Binding<std::string> text, std::string prompt, std::string hint) {
    return VStack(leading, 3,
                  {
                      HStack(center,
                             {
                                 Text(label).font(Brand::caption).foregroundStyle(Color::secondary()),
                                 Spacer(),
                                 Text(std::move(hint)).font(Brand::caption2).foregroundStyle(Color::secondary()),
                             }),
                      TextField(std::move(prompt), seams::asItRuns(text))
                          .textFieldStyle(TextFieldStyle::roundedBorder)
                          .font(Brand::body)
                          .accessibilityLabel(label),
                  });
}

// Counts UTF-16 units, not visible characters: "Desk" with limit 60 gives "4 of 60", while one
// emoji outside the basic plane already adds 2. It only reports; longer text is not cut, so the
// count can pass the limit.
std::string countOf(const std::string& text, int limit) {
    return std::to_string(support::unicode::utf16Length(text)) + " of " + std::to_string(limit);
}

} // namespace

// Only a count of 1 takes the singular: 1 gives "1 thing left out of this part", 3 gives "3
// things". partRow() skips the line when nothing was left out, so 0 doesn't come from there.
std::string ShareFlowView::leftCountText(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " thing" : " things") + " left out of this part (listed below)";
}

// A missing reason and an empty one are treated alike, so the text never ends in a bare "Reason:".
// Otherwise the reason is made a sentence first and gets its full stop after that.
std::string ShareFlowView::checkingText(const std::optional<std::string>& reason) {
    if (!reason || reason->empty()) return "We’ll look at it soon.";
    return "We’ll look at it soon. Reason: " + withFullStop(support::shown::sentence(*reason));
}

// Returns the message to show instead of the steps, or an empty string when the flow may go on.
// File mode always goes on, as sharing being closed doesn't concern it. A reason the session
// itself already holds is left to result(), so the two closed cards don't compete.
std::string ShareFlowView::closedBeforeStart() const {
    const ShareSession& session = s.get();
    if (session.mode.kind == Kind::file || session.closedReason.get()) return {};
    const auto reason = c->sharingClosedReason();
    if (!reason) return {};
    return SharingClosedCard::message(withFullStop(*reason), session.services().supportContact);
}

// Clears the controller's session; the presenter's binding then reads no value and the sheet goes
// away.
void ShareFlowView::close() const { c->setSharing(nullptr); }

Element ShareFlowView::body() const {
    // Shared handles rather than references, because the start job suspends while it waits and
    // must keep both objects alive until it is done.
    std::shared_ptr<ShareSession> session = s.get().shared_from_this();
    std::shared_ptr<VennickController> venue = c.get().shared_from_this();
    // Interactive dismissal is switched off on this view, so the way out is through the buttons,
    // which call close().
    return ScrollView(Axis::vertical, VStack(leading, 14, {content()}).padding(24).maxWidth(Alignment::topLeading()),
                      true)
        .frame(width, height, Alignment::top())
        .interactiveDismissDisabled()
        .task([session, venue] { return startJob(session, venue); });
}

Element ShareFlowView::content() const {
    // Checked on each build and before the step, so the steps give way to the card if sharing
    // closes while the sheet is open, and come back if it opens again.
    if (const auto closed = closedBeforeStart(); !closed.empty()) {
        // Button actions run after this call has returned, so they capture a copy of the view
        // instead of `this`. The other methods with a `self` do the same.
        const auto self = *this;
        return VStack(leading, 12,
                      {
                          make<SharingClosedCard>(closed),
                          HStack(center,
                                 {
                                     Button("OK", [self] { self.close(); })
                                         .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                         .keyboardShortcut(KeyboardShortcut::defaultAction()),
                                     Spacer(),
                                 }),
                      });
    }
    // What the sheet was opened on changed under it: said above the step, whose buttons stay off.
    Element outdated = Empty();
    if (const auto& text = s->outdated.get())
        outdated = Text(*text)
                       .font(Brand::subheadline)
                       .foregroundStyle(Brand::accentText)
                       .fixedSize(false, true)
                       .accessibilityIdentifier("share.outdated");
    // Goes, describe and sending lead forward, and back() on the session leads the other way. The
    // result step gets no outdated line: by then the setup has been sent or saved.
    switch (s->step.get()) {
    case Step::goes: return VStack(leading, 12, {outdated, goes()});
    case Step::describe: return VStack(leading, 12, {outdated, describe()});
    case Step::sending: {
        constexpr const char* detail = "The shelf is looking at it";
        const CookinLabelBuilder& label = *cookinLabel;
        // The label builder may be empty, and calling an empty one would fail, so plain text with
        // the same detail takes its place.
        Element busy =
            label
                ? label(std::string(detail))
                : Text(std::string("Cookin’… ") + detail).font(Brand::subheadline).foregroundStyle(Color::secondary());
        return VStack(leading, 10,
                      {
                          stepTitle(s->mode.kind == Kind::update ? "Sending the update" : "Sending"),
                          HStack(center, 8, {std::move(busy), Spacer()}),
                      });
    }
    case Step::result: return VStack(leading, 12, {result()});
    }
    // Each case above returns, so only a step value without a case gets here, and it draws
    // nothing.
    return Empty();
}

// ---- what goes in

Element ShareFlowView::partRow(const ShareSession::PartRow& row) const {
    // One row of the card: an optional switch, the title with its notes, and a chip at the right.
    // The session is captured by bare pointer in the switch's binding, so it has to stay alive as
    // long as the row.
    ShareSession* session = &s.get();
    const std::string title = quendalkit::VennickWords::partTitle(row.part);
    std::vector<Element> items;
    // When the session is for one part alone, that part can't be switched off, so the row has no
    // switch.
    if (!session->onlyPart) {
        // Copied because `row` refers to an entry of the session's published rows, while the
        // closures below live on after this call.
        const std::string part = row.part;
        // Reads from the session's set of parts and writes through setPart(), never into the set
        // directly, so the session learns of each switch.
        Binding<bool> on([session, part] { return session->partsOn.get().contains(part); },
                         [session, part](bool v) { session->setPart(part, v); });
        items.push_back(Toggle(title, on)
                            .toggleStyle(ToggleStyle::switchStyle)
                            .controlSize(ControlSize::small)
                            .labelsHidden()
                            .accessibilityLabel(title)
                            .disabled(row.empty));
    }
    std::vector<Element> lines;
    lines.push_back(Text(title).font(Brand::headline));
    // An empty part keeps its row and says why its switch is disabled, rather than vanishing from
    // the list.
    lines.push_back(
        secondaryText(row.empty ? "There are no settings in this section to share." : row.detail, Brand::caption));
    if (!row.left.empty())
        lines.push_back(Text(leftCountText(row.left.size())).font(Brand::caption).foregroundStyle(Color::secondary()));
    for (const auto& v : row.violations)
        lines.push_back(VStack(leading, 1,
                               {Text(violationText(v))
                                    .font(Brand::caption)
                                    .foregroundStyle(StatusChip::textColor(StatusChip::bad))
                                    .fixedSize(false, true)}));
    items.push_back(VStack(leading, 3, Children(std::move(lines))));
    items.push_back(Spacer(8));
    // At most one mark is shown, and the order decides: a part that is past a limit and also
    // changed shows only the limit. Changed is compared with both true and false, so an optional
    // without a value would match neither and show no mark.
    if (!row.violations.empty()) items.push_back(Element(StatusChip("Past the limit", StatusChip::bad)).fixedSize());
    else if (row.changed == true) items.push_back(Element(StatusChip("Changed", StatusChip::warn)).fixedSize());
    else if (row.changed == false)
        items.push_back(Text("No change").font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize());
    return HStack(top, 10, Children(std::move(items)));
}

// First step: what the setup contains, what is held back, and whether the person can go on. The
// pieces are gathered in a list because several of them appear only under some conditions.
Element ShareFlowView::goes() const {
    ShareSession* session = &s.get();
    std::vector<Element> out;
    out.push_back(stepTitle(session->headline()));
    if (!session->onlyPart)
        out.push_back(Text(session->recipe.name).font(Brand::subheadline).foregroundStyle(Color::secondary()));

    const auto& rows = session->rows.get();
    std::vector<Element> card;
    if (rows.empty())
        card.push_back(Text("This recipe holds nothing that can be shared.")
                           .font(Brand::subheadline)
                           .foregroundStyle(Color::secondary()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Keyed by part and not by position, so a row keeps its identity when others come or go.
        // The divider's key has a prefix, as it sits in the same card and must differ from the key
        // of its row.
        card.push_back(partRow(rows[i]).id(Key(rows[i].part)));
        // Dividers go between rows only: three rows get two, one row gets none.
        if (i + 1 < rows.size()) card.push_back(Divider().id(Key("divider-" + rows[i].part)));
    }
    out.push_back(Element(BrandCard(Children(std::move(card)))));

    if (const auto tags = session->gearTags(); !tags.empty()) {
        std::vector<Element> chips;
        for (std::size_t i = 0; i < tags.size(); ++i)
            chips.push_back(Element(GearTag(tags[i], GearFit::have)).fixedSize().id(Key(std::int64_t(i))));
        out.push_back(VStack(leading, 4, {Element(SectionLabel("Made for")), Flow(5, Children(std::move(chips)))}));
    }

    // Both are needed: the session must allow the choice, and the recipe must actually hold an
    // input source. The name may still be missing, and then a general wording is shown.
    if (session->canIncludeTypingLanguage() && session->recipe.inputSourceID) {
        // The write goes through the session's setter instead of the published value, as with the
        // part switches above.
        Binding<bool> include([session] { return session->includeTypingLanguage.get(); },
                              [session](bool v) { session->setIncludeTypingLanguage(v); });
        std::vector<Element> lines;
        lines.push_back(
            Toggle("Include typing language · " + session->recipe.inputSourceName.value_or("Selected language"),
                   include)
                .toggleStyle(ToggleStyle::switchStyle)
                .controlSize(ControlSize::small)
                .font(Brand::subheadline));
        for (const auto& v : session->typingLanguageProblems())
            lines.push_back(Text(v.message)
                                .font(Brand::caption)
                                .foregroundStyle(StatusChip::textColor(StatusChip::bad))
                                .fixedSize(false, true));
        out.push_back(VStack(leading, 4, Children(std::move(lines))));
    }

    // Says how to get past a blocking problem. With a single part there is no switch to turn off,
    // so the only advice is to adjust the setting.
    if (!session->blocking().empty())
        out.push_back(Text(session->onlyPart ? "Adjust the setting and open Share again."
                                             : "Switch off the affected part or adjust the setting before sharing.")
                          .font(Brand::caption)
                          .foregroundStyle(Brand::accentText)
                          .fixedSize(false, true));

    std::vector<Element> always;
    // This list sits in a folded group and is about sharing in general; what was removed from this
    // particular setup follows below, unfolded, and only if there is something.
    for (const auto& t : session->alwaysLeftOut())
        always.push_back(
            Text("• " + t).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true));
    std::vector<Element> leftCard;
    leftCard.push_back(DisclosureGroup(showLeftOut.binding(), Text("Always left out").font(Brand::headline),
                                       {VStack(leading, 3, Children(std::move(always))).padding(Edge::top, 4)}));
    if (const auto left = session->leftOut(); !left.empty()) {
        leftCard.push_back(Text("Taken out of this one").font(Brand::headline));
        std::vector<Element> lines;
        for (const auto& t : left)
            lines.push_back(
                Text("• " + t).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true));
        leftCard.push_back(VStack(leading, 2, Children(std::move(lines))));
    }
    out.push_back(Element(BrandCard(Children(std::move(leftCard)))));

    const bool update = session->mode.kind == Kind::update;
    // A new share or a file needs only canContinue(). An update must also differ from what was
    // shared before, so an unchanged update keeps Next disabled even when nothing blocks it.
    const bool next = session->canContinue() && (!update || session->changedAnything());
    const auto self = *this;
    out.push_back(HStack(center, 8,
                         {
                             Button("Next",
                                    [session] {
                                        // Cleared before the step changes, so that a message from
                                        // an earlier try doesn't greet the person on the describe
                                        // step.
                                        session->message.set(std::nullopt);
                                        session->step.set(Step::describe);
                                    })
                                 .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                 .keyboardShortcut(KeyboardShortcut::defaultAction())
                                 .disabled(!next),
                             Button("Cancel", [self] { self.close(); })
                                 .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))
                                 .keyboardShortcut(KeyboardShortcut::cancelAction()),
                         }));
    // Shown only when the lack of a change is the one thing holding Next back. If canContinue() is
    // false too, this line would point to the wrong cause.
    if (update && !session->changedAnything() && session->canContinue())
        out.push_back(Text("Nothing has changed since you last shared it.")
                          .font(Brand::caption)
                          .foregroundStyle(Color::secondary()));
    return Group(Children(std::move(out)));
}

// ---- describe

Element ShareFlowView::handleBlock() const {
    // Asks for a handle if the session still needs one, otherwise shows the one in use. The notice
    // about what becomes public stands below in both cases.
    ShareSession* session = &s.get();
    std::vector<Element> items;
    if (session->needsHandle()) {
        const std::string typed = session->handleText.get();
        items.push_back(
            field("Your handle", bound(session->handleText), "quiet.fox", "3 to 20 of a–z, 0–9, dot, underscore"));
        // A problem recorded in the session comes first and is drawn in the accent colour. Without
        // one, the typed text is checked on each build and the hint stays in the quieter secondary
        // colour. An empty field gets no hint, so nobody is corrected before typing.
        if (session->handleProblem.get())
            items.push_back(Text(*session->handleProblem.get())
                                .font(Brand::caption)
                                .foregroundStyle(Brand::accentText)
                                .fixedSize(false, true));
        else if (!typed.empty())
            if (auto problem = fields::handleProblem(typed))
                items.push_back(
                    Text(*problem).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true));
    } else {
        // The controller may have no handle at this moment; an empty name is shown then instead of
        // reading an absent value.
        items.push_back(HStack(center, 6,
                               {
                                   Text("Shown as").font(Brand::caption).foregroundStyle(Color::secondary()),
                                   Text(c->handle().value_or(std::string())).font(Brand::headline).lineLimit(1),
                               }));
    }
    items.push_back(secondaryText(
        "Sharing makes your handle, your keeps and your kitchen time public. From then on this Mac’s daily check also tells the shelf you were here, under your handle, so kitchen days can be counted. It stops if you take down everything you shared.",
        Brand::caption));
    return VStack(leading, 6, Children(std::move(items)))
        .padding(10)
        .maxWidth(Alignment::leading())
        .background(RoundedRectangle(9, true).fill(Color::primary().opacity(0.06)));
}

Element ShareFlowView::describe() const {
    ShareSession* session = &s.get();
    // A shared handle for the send action, which runs on after the click; the other closures here
    // get by with the bare pointer.
    std::shared_ptr<ShareSession> keep = session->shared_from_this();
    const Kind kind = session->mode.kind;
    std::vector<Element> out;
    out.push_back(stepTitle(kind == Kind::update ? "What changed" : "Describe it"));
    out.push_back(secondaryText(kind == Kind::update
                                    ? "People who took it get an offer with this note. Nobody’s Mac changes by itself."
                                    : "This is what people read before they open it.",
                                Brand::subheadline));
    // An update asks only for its note, counted against 200. A new share and a file both ask for a
    // title, counted against 60, and a line, counted against 160.
    if (kind == Kind::update) {
        out.push_back(field("What changed, in one line", bound(session->note),
                            "Gentler presence lift, less harsh on S sounds.", countOf(session->note.get(), 200)));
    } else {
        out.push_back(field("Title", bound(session->title), "Podcast desk", countOf(session->title.get(), 60)));
        out.push_back(field("One line", bound(session->line),
                            "Voice chain for a dynamic mic, thirds for notes beside the recording app.",
                            countOf(session->line.get(), 160)));
    }
    // Only a new share shows this block: a file carries no handle question, and an update doesn't
    // ask again.
    if (kind == Kind::share) out.push_back(handleBlock());
    if (const auto& m = session->message.get())
        out.push_back(Text(support::shown::sentence(*m))
                          .font(Brand::subheadline)
                          .foregroundStyle(Brand::accentText)
                          .fixedSize(false, true)
                          .textSelection(true));
    if (const auto& errors = session->errors.get(); !errors.empty()) {
        std::vector<Element> card;
        card.push_back(Element(SectionLabel("Fix these and try again")));
        // Keyed by position because two errors may have the same text, and equal keys would
        // confuse them.
        for (std::size_t i = 0; i < errors.size(); ++i)
            card.push_back(
                VStack(leading, 1, {Text(violationText(errors[i])).font(Brand::subheadline).fixedSize(false, true)})
                    .id(Key(std::int64_t(i))));
        out.push_back(Element(BrandCard(Children(std::move(card)))));
    }
    Element primary = Empty();
    // Why "Save the file" is dimmed, said under it (a setup that changed says so at the top).
    std::optional<std::string> notYet;
    if (kind == Kind::file) {
        // Only one reason is shown at a time: the line is checked once the title passes. With both
        // fields wrong, the person sees the title's problem first and the line's after fixing it.
        notYet = fields::titleProblem(session->title.get());
        if (!notYet) notYet = fields::lineProblem(session->line.get());
        const bool ok = !notYet && !session->outdated.get();
        primary = Button("Save the file", [session] { session->saveFile(); })
                      .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                      .disabled(!ok);
    } else {
        // The completion handler does nothing but hold `keep`. That keeps the session alive until
        // send() has finished, even if the sheet is closed and the controller lets go of it
        // meanwhile.
        primary = Button(kind == Kind::update ? "Share update" : "Share",
                         [keep] { runtime::spawn(runtime::mainQueue(), keep->send(), [keep](auto) {}); })
                      .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                      .keyboardShortcut(KeyboardShortcut::defaultAction())
                      .disabled(!session->canSend() || session->busy.get());
    }
    out.push_back(HStack(center, 8, {std::move(primary), Button("Back", [session] {
                                                             session->back();
                                                         }).buttonStyle(BrandButtonStyle(BrandButtonStyle::plain))}));
    // Can only be set in file mode; for a share or an update it stays empty and nothing is added.
    if (notYet) out.push_back(secondaryText(*notYet, Brand::caption).accessibilityIdentifier("share.notYet"));
    if (kind == Kind::file)
        out.push_back(
            secondaryText("Anyone with Norvane can open this file and see how it fits their gear. Nothing is uploaded.",
                          Brand::caption));
    return Group(Children(std::move(out)));
}

// ---- result

namespace {

// Closes the sheet and shows the venue page on the person's own shared setups.
void closeOnMine(VennickController& venue) {
    // The sheet is cleared first and the route set before the window is shown, so the window comes
    // up on the right page with no sheet over it.
    venue.setSharing(nullptr);
    venue.route.set(VennickController::Route::mine);
    venue.takeHooks().showWindow(seams::AppPage::vennick(), false);
}

} // namespace

void ShareFlowView::seePreview() const {
    auto venue = c.get().shared_from_this();
    // Copied out before closeOnMine(), which makes the controller drop the session the outcome
    // belongs to.
    const auto outcome = s->outcome.get();
    // The preview opens on the venue page, so that it shows where the person is.
    closeOnMine(*venue);
    // Without an outcome there is no id to look up; the person still ends on their own setups.
    if (!outcome) return;
    // Run as a job of the controller, not of this view, because the sheet is already closing. It
    // gets its own handle to the controller and a copy of the id.
    venue->spawnJob(openPreview(venue, outcome->id));
}

void ShareFlowView::showMine() const { closeOnMine(c.get()); }

// Only the card for the shelf's answer; result() adds the buttons under it. The title and the text
// depend on the state, and for a public setup also on whether it was an update.
Element ShareFlowView::resultCard(const quendalkit::ShareOutcome& outcome) const {
    const bool update = s->mode.kind == Kind::update;
    using quendalkit::ShelfState;
    switch (outcome.state) {
    case ShelfState::public_:
        return VStack(
            leading, 12,
            {
                stepTitle(update ? "Your update is public" : s->title.get() + " is a vennick now"),
                Element(BrandCard({
                    Text("Accepted and public").font(Brand::headline),
                    secondaryText(
                        update
                            ? "People who took the earlier version are offered this one, with your note. Nobody’s Mac changes by itself."
                            : "Shown as " + support::shown::name(outcome.handle) + ". Nobody has taken it yet.",
                        Brand::subheadline),
                })),
            });
    case ShelfState::refused:
        // A refusal without a reason still gets a sentence, so the card isn't blank.
        return VStack(leading, 12,
                      {
                          stepTitle("It was not accepted"),
                          Element(BrandCard(
                              {Text(support::shown::sentence(outcome.reason.value_or("The shelf did not accept it.")))
                                   .font(Brand::subheadline)
                                   .fixedSize(false, true)
                                   .textSelection(true)})),
                      });
    // Held reads the same as checking: the person is told only that a check is under way. result()
    // groups the same two states for its preview button, so a change to one place needs the other.
    case ShelfState::checking:
    case ShelfState::held:
        return VStack(
            leading, 12,
            {
                stepTitle("Sent for a check"),
                Element(BrandCard({
                    Element(StatusChip("Being checked", StatusChip::warn)).fixedSize(),
                    Text(checkingText(outcome.reason))
                        .font(Brand::subheadline)
                        .fixedSize(false, true)
                        .textSelection(true),
                    secondaryText(
                        "Only you can see it until then. You can look at the private preview, and you will see its state under My shared setups.",
                        Brand::caption),
                })),
            });
    case ShelfState::removed: return stepTitle("It is off the shelf");
    }
    return Empty();
}

Element ShareFlowView::result() const {
    ShareSession* session = &s.get();
    const auto self = *this;
    // Comes before the mode and the outcome, so a closed shelf is reported even if one of those
    // could also be drawn.
    if (const auto& reason = session->closedReason.get()) {
        return Group({
            make<SharingClosedCard>(*reason),
            HStack(center, {Button("OK", [self] { self.close(); })
                                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                .keyboardShortcut(KeyboardShortcut::defaultAction()),
                            Spacer()}),
        });
    }
    if (session->mode.kind == Kind::file) {
        const auto& saved = session->savedFile.get();
        std::vector<Element> card;
        // Prefers the name of the file as it was really written; the session's proposed name
        // serves only while no saved path is known.
        card.push_back(Text(support::unicode::isolated(saved ? saved->filename().string() : session->fileName()))
                           .font(Brand::headline)
                           .lineLimit(2));
        card.push_back(Text(session->fileSize() + " · settings only, same exclusions as sharing")
                           .font(Brand::caption)
                           .foregroundStyle(Color::secondary()));
        card.push_back(secondaryText(session->savedWhere(), Brand::caption));
        // Names only the folder, not the whole path: a copy at "/Volumes/Desk/setup.txt" reads "A
        // copy is in Desk."
        if (const auto& copy = session->copiedTo.get())
            card.push_back(
                Text("A copy is in " + support::unicode::isolated(copy->parent_path().filename().string()) + ".")
                    .font(Brand::caption)
                    .foregroundStyle(Color::secondary()));
        // A failed copy says so here: the describe step is behind the user now.
        if (const auto& m = session->message.get(); m && *m == ShareSession::copyNotSaved)
            card.push_back(Text(*m).font(Brand::caption).foregroundStyle(Brand::accentText));
        // "Show in Finder" that nothing answered says where the file is, to copy or go to by hand.
        if (const auto& problem = session->revealProblem.get())
            card.push_back(Text(*problem)
                               .font(Brand::caption)
                               .foregroundStyle(Brand::accentText)
                               .fixedSize(false, true)
                               .textSelection());
        card.push_back(secondaryText(
            "Anyone with Norvane can open this file and see how it fits their gear. Nothing was uploaded.",
            Brand::caption));
        return Group({
            stepTitle("File saved"),
            Element(BrandCard(Children(std::move(card)))),
            HStack(center,
                   {
                       Button("Show in Finder", [session] { session->revealSavedFile(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       Button("Save a copy somewhere else", [session] { session->saveCopyElsewhere(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       Button("Done", [self] { self.close(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                           .keyboardShortcut(KeyboardShortcut::defaultAction()),
                   }),
        });
    }
    if (const auto& outcome = session->outcome.get()) {
        // The private preview is offered only while the setup is being checked or held. In other
        // states an empty element takes the button's place in the row.
        const bool preview =
            outcome->state == quendalkit::ShelfState::checking || outcome->state == quendalkit::ShelfState::held;
        return Group({
            resultCard(*outcome),
            HStack(center, 8,
                   {
                       preview ? Button("See the private preview", [self] { self.seePreview(); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                               : Empty(),
                       Button("My shared setups", [self] { self.showMine(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                       Button("Done", [self] { self.close(); })
                           .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                           .keyboardShortcut(KeyboardShortcut::defaultAction()),
                   }),
        });
    }
    // Neither closed, nor a file, nor an outcome: there is nothing to report yet, so nothing is
    // drawn.
    return Empty();
}

// ---- presenter

Element ShareFlowPresenter::body() const {
    VennickController* venue = &c.get();
    // Turns the controller's sharing session into the optional value the sheet wants. The
    // controller stays the only owner of that state, so setting or clearing its session is what
    // opens or closes the sheet.
    Binding<std::optional<std::shared_ptr<ShareSession>>> open(
        [venue]() -> std::optional<std::shared_ptr<ShareSession>> {
            // A null pointer has to become an empty optional here. Passed on as it is, it would
            // count as a present value, and the sheet would be built around a null session.
            if (venue->sharing()) return venue->sharing();
            return std::nullopt;
        },
        [venue](std::optional<std::shared_ptr<ShareSession>> now) {
            // Only a dismissal is acted on, and only if a session is still set, so closing by
            // button doesn't clear it a second time. A value handed back by the sheet is ignored.
            if (!now && venue->sharing()) venue->setSharing(nullptr);
        });
    std::shared_ptr<VennickController> keep = venue->shared_from_this();
    // An invisible, zero-sized shape that exists only to carry the sheet, hidden from
    // accessibility so it isn't read out. The sheet is identified by the session's id, so a new
    // session counts as a new sheet and not as the old one with other contents.
    return Rectangle()
        .fill(Color::clear())
        .frame(0, 0)
        .accessibilityHidden()
        .sheet(
            open, [](const std::shared_ptr<ShareSession>& s) { return s->id.string(); },
            [keep](const std::shared_ptr<ShareSession>& s) { return make<ShareFlowView>(s, keep); });
}

} // namespace vennickapp
