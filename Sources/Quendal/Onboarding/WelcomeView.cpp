/*
 * Draws a guided setup flow as one view whose screen follows from `step`. A scan fills `scan`,
 * `plan` and `accepted` together, the toggles edit `accepted`, and applying hands plan and
 * accepted ids to Starter, whose result is kept for the undo. Sending has two halves: send()
 * stores the report and raises `sends`, and the task in body() keyed by that number does the
 * network work and writes the outcome to `sent`. Button and task closures hold a copy of the view
 * and change the flow through its state members.
 */
#include "Quendal/Onboarding/WelcomeView.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Quendal/Onboarding/FitSender.h"
#include "Quendal/Onboarding/GearScanner.h"
#include "Quendal/Seams/AppInfo.h"
#include "QuendalKit/Feature.h"
#include "QuendalKit/Onboarding/FitReport.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/Runtime.h"
#include "ViewKit/ViewKit.h"

#include <cmath>
#include <cstdlib>

namespace onboarding {

using namespace viewkit;
using quendalkit::Fit;

const EnvironmentKey<FitReportSend> fitReportSendKey{"fitReportSend", FitReportSend{}};

// An empty function tests false, so the key's default falls through to FitSender, while a set
// sender wins and leaves serviceURL and session unused. The returned closure shares ownership of
// the session, which therefore lives as long as the closure does.
FitReportSend fitReportSender(FitReportSend given, std::optional<std::string> serviceURL,
                              std::shared_ptr<platform::network::URLSession> session) {
    if (given) return given;
    return [serviceURL = std::move(serviceURL), session = std::move(session)](std::string data) {
        return FitSender::send(serviceURL, session, std::move(data));
    };
}

WelcomeView::WelcomeView(MacServices mac, OnboardingShell shell)
    : sender(this, fitReportSendKey), mac_(std::move(mac)), shell_(completeOnboardingShell(std::move(shell))) {}

namespace {

// The buttons of a screen, in one centred row.
Element buttons(Children items) { return HStack(center, 8, std::move(items)); }

// Leaves the width flexible and holds the height at what the content needs, so long text wraps to
// more lines instead of being cut short.
Element fullHeight(Element e) { return std::move(e).fixedSize(false, true); }

// Tested and checked share one tone; the chip's label tells them apart. The switch has no default,
// so a compiler that checks enum switches can point out a Fit added later, and the last return
// answers for a value outside the list.
StatusChip::Tone fitTone(Fit fit) {
    switch (fit) {
    case Fit::tested:
    case Fit::checked: return StatusChip::good;
    case Fit::untested: return StatusChip::warn;
    case Fit::unavailable: return StatusChip::neutral;
    }
    return StatusChip::neutral;
}

// A demonstration wait: seconds as a floating-point number; anything else is no wait.
double demoWait(const std::optional<std::string>& text) {
    if (!text || text->empty()) return 0;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    // The whole text must be a number: "1.5" gives 1.5, but "2s" stops at the "s" and gives 0.
    // "abc" leaves end at the start, and "inf", "nan" and "-1" are turned down by the last two
    // tests, so the sleep gets a finite wait of zero or more.
    if (end == text->c_str() || *end != '\0' || !std::isfinite(v) || v < 0) return 0;
    return v;
}

} // namespace

// ---- actions

void WelcomeView::runScan() const {
    // Replaces all three results at once, so a second scan also drops the user's toggles and
    // returns to the plan's own defaults. It leaves `step` alone; callers choose the screen.
    auto s = GearScanner::current(mac_, shell_);
    auto p = quendalkit::StarterRecipes::plan(s, false);
    // Starts from the lines the plan proposes as on: with a on, b off and c on, the set is {a, c}.
    std::set<std::string> on;
    for (const auto& line : p.lines)
        if (line.on) on.insert(line.id);
    // The moves come last because the plan is built from `s` and the loop above reads `p`.
    scan.set(std::move(s));
    plan.set(std::move(p));
    accepted.set(std::move(on));
}

// Empty when there is no plan, which callers take as a reason to stay where they are. Storing the
// result and moving on is left to them, since the "undone" demonstration needs the result without
// keeping it.
std::optional<Starter::Applied> WelcomeView::apply() const {
    if (!plan->has_value()) return std::nullopt;
    return Starter::apply(shell_, **plan, *accepted, false);
}

// Hands the store the backup and recipe id that came out of apply(). False means the store
// refused; page state is not touched here, so the caller decides whether the undo stays on offer.
bool WelcomeView::putBack(const Starter::Applied& done) const {
    return shell_.recipes().restoreBeforeTake(done.backup, done.recipeID);
}

// Built from the same version, scan, plan and accepted ids as the JSON in send(), so a change to
// the inputs of one belongs in the other too: the share screen presents this text as what would be
// sent. Empty until a scan has run.
std::string WelcomeView::reportText() const {
    if (!scan->has_value() || !plan->has_value()) return {};
    return quendalkit::FitReport::text(appVersion->version, **scan, **plan, *accepted);
}

// Prepares a send without waiting for it. The report is fixed at this moment, so what goes out is
// the stored text and not a later state of the page.
void WelcomeView::send() const {
    if (!scan->has_value() || !plan->has_value()) return;
    auto data = quendalkit::FitReport::json(appVersion->version, **scan, **plan, *accepted);
    if (!data) {
        // A report the writer refuses is not sent; the user can try again.
        sent.set(Sent::failed);
        return;
    }
    // The task in body() returns at once unless `sent` is sending and `outgoing` holds a report,
    // so both are set before the key changes.
    outgoing.set(std::move(*data));
    sent.set(Sent::sending);
    // Changes the task's key, say from "send:0" to "send:1", which starts it anew. Without a new
    // number, a retry after a failure would leave the key as it was.
    sends.set(*sends + 1);
}

void WelcomeView::copy() const {
    if (const auto& board = mac_.pasteboard) {
        // Cleared first, so the report does not share the pasteboard with earlier contents.
        board->clearContents();
        board->setString(reportText());
    }
    copied.set(true);
}

// Scans first because the later screens need a plan. "applied" and "undone" go through the same
// apply() as the button, so they change the shell's real recipes. A value other than "plan",
// "applied" or "undone" ends on the found screen.
void WelcomeView::demonstrate(const std::string& value) const {
    runScan();
    if (value == "plan") {
        step.set(Step::plan);
    } else if (value == "applied" || value == "undone") {
        auto done = apply();
        if (!done) return;
        if (value == "applied") {
            applied.set(std::move(*done));
            step.set(Step::applied);
        } else {
            (void)putBack(*done);
            // `applied` was never set on this path, so no undo is left behind for a recipe already
            // put back.
            step.set(Step::plan);
        }
    } else {
        step.set(Step::found);
    }
}

// ---- screens

Element WelcomeView::row(const std::string& symbol, const std::string& title, const std::string& detail, Fit fit) {
    // Shared by the gear, plan and switched-off lists. The fixed symbol width of 22 lines up the
    // titles of stacked rows whatever the symbol, and the spacer pushes the chip to the far edge
    // with a gap of at least 8.
    return HStack(top, 10,
                  {
                      Image(symbol)
                          .font(Font::system(14, FontWeight::medium))
                          .foregroundStyle(Brand::accentText)
                          .frame(22, std::nullopt),
                      VStack(leading, 2,
                             {
                                 Text(title).font(Brand::headline),
                                 fullHeight(Text(detail).font(Brand::caption).foregroundStyle(Color::secondary())),
                             }),
                      Spacer(8),
                      StatusChip(std::string(quendalkit::label(fit)), fitTone(fit)),
                  });
}

Element WelcomeView::offList() const {
    // Nothing switched off means no card at all, rather than a heading with no rows. Both the plan
    // and the applied screen rely on this and add the list without a check.
    if (!plan->has_value() || (*plan)->off.empty()) return Empty();
    std::vector<Element> rows{SectionLabel("Switched off for this setup")};
    for (const auto& off : (*plan)->off)
        rows.push_back(row(std::string(quendalkit::symbol(off.feature)),
                           std::string(quendalkit::shortTitle(off.feature)), off.reason, Fit::unavailable));
    return BrandCard(Children(std::move(rows)));
}

Element WelcomeView::intro() const {
    // The handler runs after this function has returned, so it captures the pointer by value; the
    // WindowNav must outlive the button.
    seams::WindowNav* n = &nav.get();
    return VStack(
        leading, 14,
        {
            PanelHeader("sparkle.magnifyingglass", "Set Norvane up for your gear", "One scan, one setup to review"),
            BrandCard({
                fullHeight(
                    Text(
                        "Norvane looks at the screens, keyboard, mouse, microphone and speakers connected to this Mac, then proposes one setup you can review.")
                        .font(Brand::body)),
                fullHeight(
                    Text(
                        "It reads device models and connection types. Nothing leaves your Mac during the scan, and nothing changes until you press Apply.")
                        .font(Brand::caption)
                        .foregroundStyle(Color::secondary())),
            }),
            buttons({
                Button("Scan my setup",
                       [self = *this] {
                           // The scan finishes before the step changes, so the found screen is
                           // drawn with its results in place.
                           self.runScan();
                           self.step.set(Step::found);
                       })
                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                Button("Set up by hand", [n] { n->setPage(seams::AppPage::permissions()); })
                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
            }),
        });
}

Element WelcomeView::found() const {
    std::optional<std::string> subtitle;
    if (scan->has_value()) subtitle = (*scan)->mac.model + " · macOS " + (*scan)->mac.os;
    // Stays empty without a plan. A plan with no gear notes gets a sentence instead, so a finished
    // scan that found nothing external still shows a result.
    Element gear = Empty();
    if (plan->has_value()) {
        const auto& notes = (*plan)->gear;
        if (notes.empty()) {
            gear = BrandCard({Text("No external gear found. The proposal is for this Mac on its own.")
                                  .font(Brand::body)
                                  .foregroundStyle(Color::secondary())});
        } else {
            std::vector<Element> rows;
            for (const auto& note : notes) {
                // Keyed by the note's id, so a row is matched by its device and not by its
                // position when another scan reorders the list.
                rows.push_back(row(note.symbol, note.name, note.detail, note.fit).id(Key(note.id)));
                // A divider follows each row but the last: a, b, c gives two. The test compares
                // ids, so they must differ within the list, as the row keys also require.
                if (note.id != notes.back().id) rows.push_back(Divider());
            }
            gear = BrandCard(Children(std::move(rows)));
        }
    }
    return VStack(leading, 14,
                  {
                      PanelHeader("sparkle.magnifyingglass", "Found on this Mac", subtitle),
                      gear,
                      buttons({
                          Button("See the proposed setup", [self = *this] { self.step.set(Step::plan); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                          Button("Scan again", [self = *this] { self.runScan(); })
                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
                      }),
                  });
}

Element WelcomeView::planScreen() const {
    seams::WindowNav* n = &nav.get();
    const std::string name = plan->has_value() ? (*plan)->name : std::string();
    std::vector<Element> items{
        PanelHeader("fork.knife", "Proposed recipe: " + name, "Made for the gear connected right now"),
        Text("Switch off any line you do not want. Nothing changes until you press Apply.")
            .font(Brand::caption)
            .foregroundStyle(Color::secondary()),
    };
    // Without a plan the screen stops at its heading and hint: there are no lines to toggle and no
    // Apply button.
    if (plan->has_value()) {
        const auto& lines = (*plan)->lines;
        std::vector<Element> rows;
        for (const auto& line : lines) {
            const std::string title(quendalkit::shortTitle(line.feature));
            // Reads and writes `accepted`, never the plan's own `on`, so the switch, apply() and
            // the report agree. The id is copied because `line` refers into the plan, which a new
            // scan replaces.
            Binding<bool> on([self = *this, id = line.id] { return self.accepted->contains(id); },
                             [self = *this, id = line.id](bool v) {
                                 // Edits the current set in place, so the other lines keep their
                                 // choices; inserting an id already there or erasing a missing one
                                 // changes nothing.
                                 self.accepted.mutate([&](std::set<std::string>& s) {
                                     if (v) s.insert(id);
                                     else s.erase(id);
                                 });
                             });
            // The toggle's label is hidden because the row beside it shows the title; the
            // accessibility label speaks title and detail for it.
            rows.push_back(HStack(top, 10,
                                  {
                                      Toggle(title, on)
                                          .toggleStyle(ToggleStyle::switchStyle)
                                          .controlSize(ControlSize::small)
                                          .labelsHidden()
                                          .accessibilityLabel(title + ": " + line.detail),
                                      row(std::string(quendalkit::symbol(line.feature)), title, line.detail, line.fit),
                                  })
                               .id(Key(line.id)));
            if (line.id != lines.back().id) rows.push_back(Divider());
        }
        items.push_back(BrandCard(Children(std::move(rows))));
        items.push_back(offList());
        items.push_back(buttons({
            Button("Apply " + name,
                   [self = *this] {
                       auto done = self.apply();
                       if (!done) return;
                       // Stored before the step changes, so the applied screen finds the recipe's
                       // name and the backup for its undo.
                       self.applied.set(std::move(*done));
                       self.step.set(Step::applied);
                   })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
            Button("Not now", [n] { n->setPage(seams::AppPage::recipes()); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
        }));
    }
    return VStack(leading, 14, Children(std::move(items)));
}

Element WelcomeView::appliedScreen() const {
    const std::string name = applied->has_value() ? (*applied)->name : std::string("Your recipe");
    return VStack(
        leading, 14,
        {
            PanelHeader("checkmark.circle", name + " is on", "Saved under Recipes"),
            BrandCard({fullHeight(
                Text(
                    "Norvane switches to this recipe by itself when this gear is connected. The features it uses still need their permissions.")
                    .font(Brand::body))}),
            offList(),
            buttons({
                Button("Continue", [self = *this] { self.step.set(Step::share); })
                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
                Button("Put everything back",
                       [self = *this] {
                           if (self.applied->has_value()) {
                               // A refused put-back changed nothing: the recipe and its undo stay,
                               // and the store's notice says why.
                               if (!self.putBack(**self.applied)) return;
                           }
                           // Drops the used backup so it cannot be restored twice. `plan` and
                           // `accepted` are kept, so the plan screen returns with the same choices
                           // and can be applied again.
                           self.applied.set(std::nullopt);
                           self.step.set(Step::plan);
                       })
                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)),
            }),
        });
}

Element WelcomeView::share() const {
    seams::WindowNav* n = &nav.get();
    Element chip = Empty();
    // Only the two outcomes get a chip; before a send and during one this place stays empty.
    if (*sent == Sent::yes) chip = StatusChip("Sent. Thank you", StatusChip::good);
    else if (*sent == Sent::failed) chip = StatusChip("Could not send. Nothing was sent", StatusChip::warn);
    std::vector<Element> row;
    // After a successful send both buttons go, leaving the one that leads on to permissions. After
    // a failure they stay, and the first reads "Send report" again for another try.
    if (*sent != Sent::yes) {
        // Disabled while sending, since another press would change the task's key and restart a
        // send already under way.
        row.push_back(Button(*sent == Sent::sending ? "Sending…" : "Send report", [self = *this] { self.send(); })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                          .disabled(*sent == Sent::sending));
        row.push_back(Button(*copied ? "Copied" : "Copy", [self = *this] {
                          self.copy();
                      }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    }
    row.push_back(Button(*sent == Sent::yes ? "Grant permissions" : "No thanks", [n] {
                      n->setPage(seams::AppPage::permissions());
                  }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
    return VStack(
        leading, 14,
        {
            PanelHeader("paperplane", "Help the next person with this gear?",
                        "Optional. This is everything that would be sent"),
            BrandCard(
                {fullHeight(Text(reportText()).font(Font::system(12, FontWeight::regular, FontDesign::monospaced)))}),
            fullHeight(
                Text(
                    "Models and results only: no serial numbers, no device nicknames, nothing about your clipboard, rules or files. It is sent once, when you press Send.")
                    .font(Brand::caption)
                    .foregroundStyle(Color::secondary())),
            chip,
            buttons(Children(std::move(row))),
        });
}

Element WelcomeView::body() const {
    Element screen;
    switch (*step) {
    case Step::intro: screen = intro(); break;
    case Step::found: screen = found(); break;
    case Step::plan: screen = planScreen(); break;
    case Step::applied: screen = appliedScreen(); break;
    case Step::share: screen = share(); break;
    }
    // Used while the view is built; the tasks below take copies of what they need, because they go
    // on after this reference is gone.
    const auto& env = shell_.environment();
    return VStack(leading, 14, {std::move(screen)})
        // The demonstration: scheduled each time the page comes on screen while it has no scan,
        // and dropped with the page.
        .task([self = *this, stepValue = env.welcomeStep, wait = demoWait(env.welcomeWait)]() -> runtime::Task<void> {
            if (self.scan->has_value() || !stepValue) co_return;
            co_await runtime::sleepFor(runtime::seconds(wait));
            // A page that left during the wait must not go on, as the demonstration may apply a
            // recipe.
            if (co_await runtime::isCancelled()) co_return;
            self.demonstrate(*stepValue);
        })
        // The send of the last press; a page that goes away drops it unanswered.
        .task(
            [self = *this, sender = fitReportSender(*sender, shell_.environment().serviceURL,
                                                    mac_.session)]() -> runtime::Task<void> {
                // The task also runs when the page first appears, with key "send:0" and nothing
                // pressed; this test makes that run do nothing. It likewise keeps a finished send
                // from being repeated when the page shows again.
                if (*self.sent != Sent::sending || !self.outgoing->has_value()) co_return;
                const bool ok = co_await sender(**self.outgoing);
                // Cancelled means the page left or a newer press took over, so this answer must
                // not overwrite `sent`.
                if (co_await runtime::isCancelled()) co_return;
                self.sent.set(ok ? Sent::yes : Sent::failed);
            },
            Key("send:" + std::to_string(*sends)));
}

} // namespace onboarding
