/*
 * Builds the Clipboard page out of the controller's published state and sends each edit back to
 * the controller. A settings edit follows one path: copy the current record, change one field,
 * hand the whole record to setSettings(), which saves it. body() lays out the rows and works out
 * from the feature store whether the history may run; rows that need it are disabled otherwise,
 * while plain preferences stay usable. Actions that finish later, such as the app chooser, the
 * clear confirmation and storing a snippet, read the controller's state again when they answer. A
 * repeating poll compares the pasteboard's access behaviour with the last one seen, and a
 * difference redraws the page.
 */
#include "Quendal/Clipboard/ClipboardPanel.h"
#include "Quendal/Seams/SetAsideNote.h"
#include "Quendal/Seams/SettingsNotSaved.h"
#include "Support/Unicode.h"

#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/System/SystemInfo.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Controls/ShortcutRecorder.h"
#include "Quendal/Seams/FieldText.h"
#include "QuendalKit/Permission.h"
#include "ViewKit/ViewKit.h"

#include <algorithm>
#include <limits>

namespace clipboardapp {

using namespace viewkit;
using clipboardcore::ClipboardSettings;

// These three members need an environment key or a constructor argument from here; the others are
// bound to the view by their initialisers in the header.
ClipboardPanel::ClipboardPanel()
    : confirm(this, confirmKey), sectionControls(this, seams::sectionControlsKey), shell(this) {}

std::string ClipboardPanel::appName(const platform::workspace::Workspace& workspace,
                                    const std::string& bundleIdentifier) {
    // Only the display falls back and forth between name and identifier: the settings store and
    // compare the identifier, so an app that is uninstalled keeps its entry and can still be
    // removed from the list.
    if (auto app = workspace.application(bundleIdentifier)) return app->displayName;
    return bundleIdentifier;
}

bool ClipboardPanel::showsAccessNote(const ClipboardController& controller) {
    // `system` is the one optional service, so it has to be tested before osVersion() is called on
    // it. The comparison is strict: 15.4.0 itself is not below the limit and goes on to the next
    // test, while 15.3.9 stops here.
    if (!controller.system() || controller.system()->osVersion() < platform::system::OSVersion{15, 4, 0}) return false;
    // A refusal passes this test as well, because only alwaysAllow is left out. A caller that has
    // to tell asking from refusing must also ask pasteDenied().
    return controller.pasteboard()->accessBehavior() != platform::pasteboard::AccessBehavior::alwaysAllow;
}

bool ClipboardPanel::pasteDenied(const ClipboardController& controller) {
    // Going through showsAccessNote() first keeps the version limit in one place: on a system
    // below it the answer is false whatever the pasteboard reports.
    return showsAccessNote(controller) &&
           controller.pasteboard()->accessBehavior() == platform::pasteboard::AccessBehavior::alwaysDeny;
}

namespace {

// A two-way binding to one field of the controller's settings; a write assigns the whole record.
template <class T> Binding<T> field(ClipboardController& c, T ClipboardSettings::*member) {
    // The getter reads the settings each time it is called, so it never shows a value kept from
    // when the page was built. Both lambdas hold the controller by reference, so it must outlive
    // the binding.
    return Binding<T>([&c, member] { return c.settings().*member; },
                      [&c, member](T value) {
                          // The copy is taken at the moment of writing. A record captured when the
                          // page was built would undo any other field changed since then.
                          ClipboardSettings s = c.settings();
                          s.*member = std::move(value);
                          c.setSettings(std::move(s));
                      });
}

// A count as the steppers take it: one past an int's range (a hand-edited file) reads as the
// int's end, so that a step goes from it into the stepper's range rather than from a cut value.
Binding<int> intField(ClipboardController& c, std::int64_t ClipboardSettings::*member) {
    // The setting is 64 bits wide and the stepper takes an int. A stored 3000000000 reads here as
    // 2147483647; a bare cast would typically give -1294967296, which a step could not sensibly
    // start from.
    return Binding<int>(
        [&c, member] {
            return static_cast<int>(std::clamp<std::int64_t>(c.settings().*member, std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
        },
        [&c, member](int value) {
            // Reading never writes the clamped number back: an out-of-range count stays in the
            // settings until a value is actually set. Widening the int back to 64 bits loses
            // nothing.
            ClipboardSettings s = c.settings();
            s.*member = value;
            c.setSettings(std::move(s));
        });
}

// What the page offers after a failed open: a database in use is tried again, never replaced;
// only a damaged one can be set aside for a fresh history.
Element openFailureCard(ClipboardController& controller) {
    using Failure = ClipboardController::OpenFailure;
    // With no failure recorded this falls to `other`, whose card only tries again, so the card
    // that sets a file aside appears for a reported damage alone.
    switch (controller.openFailure().value_or(Failure::other)) {
    case Failure::damaged:
        return BrandCard({
            Text(
                "The clipboard history could not be opened, so new copies are not kept. Starting a fresh history keeps the old file beside it.")
                .font(Brand::caption)
                .fixedSize(false, true),
            Button("Start a fresh history", [&controller] { controller.startFreshHistory(); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
        });
    case Failure::inUse:
        return BrandCard({
            Text(
                "The clipboard history is in use by another program, so new copies are not kept. Quit that program, then try again.")
                .font(Brand::caption)
                .fixedSize(false, true),
            Button("Try again", [&controller] { controller.retryOpen(); })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
        });
    // Leaves the switch for the general card below, which gives no cause since none of the
    // specific ones applies.
    case Failure::other: break;
    }
    return BrandCard({
        Text("The clipboard history could not be opened, so new copies are not kept.")
            .font(Brand::caption)
            .fixedSize(false, true),
        Button("Try again", [&controller] { controller.retryOpen(); })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
    });
}

// A store operation the person asked for that did not happen.
Element problemLine(const std::string& text) {
    return Label(text, "exclamationmark.triangle.fill")
        .font(Brand::caption)
        .foregroundStyle(StatusChip::textColor(StatusChip::bad))
        .fixedSize(false, true);
}

} // namespace

std::string ClipboardPanel::itemsSavedText(std::int64_t count) {
    return count == 1 ? std::string("1 item saved") : std::to_string(count) + " items saved";
}

std::string ClipboardPanel::featureOffText() {
    // The name comes from the feature's own title, so a change to that title reaches this sentence
    // without an edit here.
    return std::string(quendalkit::shortTitle(quendalkit::Feature::clipboard)) +
           " is switched off on the Features page.";
}

Element ClipboardPanel::featureOffNote() const {
    // The button keeps a pointer to the store itself, so its action does not depend on this panel
    // object still existing when it is pressed. The store must outlive the button.
    quendalkit::FeatureStore* store = &features.get();
    return HStack(
        center, 8,
        {
            Text(featureOffText()).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true),
            Button(switchOnTitle, [store] { store->setEnabled(quendalkit::Feature::clipboard, true); })
                .controlSize(ControlSize::small),
        });
}

// `live` only dims the label here; body() disables the row as a whole. Both must be given the same
// value, or the label would look usable beside dead controls, or the reverse.
Element ClipboardPanel::hotKeyRow(bool live) const {
    ClipboardController& controller = *c;
    auto onChange = [&controller](std::optional<shortcuts::Shortcut> chord) {
        if (!chord) return; // clearing keeps the stored hot key
        // Only the hot key differs in the copy handed over; the controller then registers it
        // again, and hotkeyInUse() decides whether the lock in this row appears.
        ClipboardSettings s = controller.settings();
        s.hotkey = *chord;
        controller.setSettings(std::move(s));
    };
    return HStack(
        center, 8,
        {
            // Dimmed with its recorder and button while no history runs, as a switch's label is.
            Text("Open history").opacity(live ? 1.0 : 0.4),
            Spacer(),
            If(controller.hotkeyInUse(),
               [] {
                   return Image("lock.fill").foregroundStyle(Color::orange()).help("Another app owns this shortcut");
               }),
            make<controls::ShortcutRecorder>(controller.settings().hotkey, true, onChange, controller.inputSources())
                .frame(104, 22),
            Button("Show", [&controller] { controller.togglePicker(); }),
        });
}

Element ClipboardPanel::ignoredApps() const {
    ClipboardController& controller = *c;
    std::vector<Element> rows;
    for (const auto& bundle : controller.settings().ignoredBundles) {
        // `bundle` refers into the settings' own list, which an edit can replace while the row is
        // still on screen. The remove button therefore captures its own copy of the string. The
        // row's key is the identifier rather than the app name, since two apps may share a name.
        rows.push_back(HStack(center, 8,
                              {
                                  Text(appName(*controller.workspace(), bundle)).font(Brand::caption),
                                  Spacer(),
                                  Button(Image("xmark.circle"),
                                         [&controller, bundle] {
                                             ClipboardSettings s = controller.settings();
                                             // std::erase drops every equal entry, so an
                                             // identifier listed twice in a hand-edited file goes
                                             // with one press. If it is already gone the record is
                                             // unchanged, and an unchanged record is not saved.
                                             std::erase(s.ignoredBundles, bundle);
                                             controller.setSettings(std::move(s));
                                         })
                                      .buttonStyle(BuiltinButtonStyle::plain)
                                      .accessibilityLabel("Remove " + support::unicode::isolated(
                                                                          appName(*controller.workspace(), bundle))),
                              })
                           .id(Key(bundle)));
    }
    // "Add app" holds a copy of the panel, so the press works on that copy and not on the object
    // that built this row.
    return VStack(
        leading, 4,
        {
            HStack(center, 8,
                   {
                       Text("NEVER RECORD COPIES FROM").font(Brand::caption).foregroundStyle(Color::secondary()),
                       Spacer(),
                       Button("Add app", [self = *this] { self.addApp(); }),
                   }),
            VStack(leading, 4, Children(std::move(rows))),
            Text("Copies marked concealed by password managers are always skipped.")
                .font(Brand::caption2)
                .foregroundStyle(Color::secondary()),
        });
}

void ClipboardPanel::addApp() const {
    // The chooser answers later, when the page may be gone. Its callback shares ownership of the
    // controller so that the answer still has a live object to write to.
    std::shared_ptr<ClipboardController> controller = c->shared_from_this();
    seams::chooseApp(*shell, [controller](std::optional<std::string> bundleIdentifier) {
        // No identifier means that no app was chosen, and the list stays as it is.
        if (!bundleIdentifier) return;
        // Read when the answer arrives, not when the chooser opens, so that settings changed in
        // between are kept.
        ClipboardSettings s = controller->settings();
        // Keeps the list free of repeats: choosing an app already listed returns before anything
        // is saved. The match is exact, so identifiers that differ only in letter case count as
        // two.
        if (std::find(s.ignoredBundles.begin(), s.ignoredBundles.end(), *bundleIdentifier) != s.ignoredBundles.end())
            return;
        // Added at the end, so the rows appear in the order the apps were chosen.
        s.ignoredBundles.push_back(*bundleIdentifier);
        controller->setSettings(std::move(s));
    });
}

// What the system does before each read of another app's copy. Denied, nothing another app
// copies can be read, so the history keeps none of it: the card says so and opens the setting
// (a prompt the user answered is not asked again). Shown only while the history runs: with the
// feature off no feature needs the grant.
Element ClipboardPanel::accessNote() const {
    ClipboardController& controller = *c;
    // Denial is tested first because the caller's showsAccessNote() holds for both cases; without
    // this branch a refused grant would get the text about being asked.
    if (pasteDenied(controller)) {
        return BrandCard({
            Text(deniedText).font(Brand::caption).fixedSize(false, true),
            Button(grantTitle,
                   [a = *shell] {
                       // The lambda carries its own copy of the shell's actions, which may be
                       // absent; the button then does nothing.
                       if (a) a->openURL(quendalkit::settingsURL(quendalkit::Permission::paste));
                   })
                .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
        });
    }
    // What remains is neither always allowed nor always denied, so the system can still ask, and
    // the grant goes through the permission presenter instead of straight to the settings pane.
    return BrandCard({
        Text(
            "macOS may ask each time Norvane reads what you copied. Choose Always Allow under Paste from Other Apps to stop the questions.")
            .font(Brand::caption)
            .fixedSize(false, true),
        Button(grantTitle,
               [a = *shell] {
                   if (a) a->presentPermission(quendalkit::Permission::paste);
               })
            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)),
    });
}

void ClipboardPanel::clearHistory() const {
    // The key's default is an empty function, and calling one throws std::bad_function_call.
    // Without a confirmation to show, nothing is cleared.
    if (!*confirm) return;
    // The confirmation may be answered after the page has closed, so the action shares ownership
    // of the controller. Clearing happens only inside that action, so cancelling leaves the
    // history alone.
    std::shared_ptr<ClipboardController> controller = c->shared_from_this();
    (*confirm)("Clear all unpinned history?", "", "Clear", [controller] { controller->clearUnpinned(); });
}

Element ClipboardPanel::body() const {
    ClipboardController& controller = *c;
    // A reference to the live record, good for this build only; the controls below read and write
    // through the controller instead.
    const auto& s = controller.settings();
    const std::int64_t maxItems = s.maxItems; // as stored: a hand-edited file may hold any count
    // The label shows the stored number unclamped, so for a huge value it can differ from the one
    // the stepper starts from.
    const std::int64_t maxAge = s.maxAgeDays;
    // A copy for the clear button and the poll, both of which run after this call has returned.
    auto self = *this;
    // With the feature off no history runs: nothing records, no hot key, no picker, no store.
    const bool live = features->isEnabled(quendalkit::Feature::clipboard);
    // Optional texts are tested in the If condition and dereferenced inside its lambda. Passed as
    // a plain argument, the dereference would run on each build, even with the optional empty.
    return VStack(
               leading, 12,
               {
                   PanelHeader("doc.on.clipboard", "Clipboard", itemsSavedText(controller.itemCount())),
                   If(controller.captureProblem().has_value(),
                      [&controller] { return problemLine(*controller.captureProblem()); }),
                   seams::sectionControls(*sectionControls, "clipboard"),
                   If(controller.saveFailed(),
                      [&] { return seams::settingsNotSaved("the clipboard settings", controller.saveFailure()); }),
                   seams::setAsideNote("the clipboard settings file", controller.setAsideFile),
                   If(!live, [this] { return featureOffNote(); }),
                   If(controller.openFailed(), [&controller] { return openFailureCard(controller); }),
                   Toggle("Record clipboard history", field(controller, &ClipboardSettings::enabled)).disabled(!live),
                   hotKeyRow(live).disabled(!live),
                   Toggle("Paste straight into the front app", field(controller, &ClipboardSettings::autoPaste)),
                   Toggle("Paste as plain text by default", field(controller, &ClipboardSettings::plainTextByDefault)),
                   Toggle("Keep images", field(controller, &ClipboardSettings::captureImages)),
                   Toggle("Keep copied files", field(controller, &ClipboardSettings::captureFiles)),
                   Stepper("Keep up to " + std::to_string(maxItems) + " items",
                           intField(controller, &ClipboardSettings::maxItems), 100, 10000, 100),
                   Stepper("Forget after " + std::to_string(maxAge) + " days (pinned items stay)",
                           intField(controller, &ClipboardSettings::maxAgeDays), 1, 365, 1),
                   If(controller.lastNotice().has_value(),
                      [&controller] {
                          return Text(*controller.lastNotice()).font(Brand::caption).foregroundStyle(Color::orange());
                      }),
                   If(live && showsAccessNote(controller), [this] { return accessNote(); }),
                   Divider(),
                   Text("NEW SNIPPET").font(Brand::caption).foregroundStyle(Color::secondary()),
                   TextField("Name", seams::asItRuns(
                                         Binding<std::string>([&controller] { return controller.snippetTitleDraft(); },
                                                              [&controller](std::string title) {
                                                                  // The draft lives in the controller, which publishes
                                                                  // it only when the text really differs, so setting
                                                                  // the same text again causes no update.
                                                                  controller.setSnippetTitleDraft(std::move(title));
                                                              })))
                       .textFieldStyle(TextFieldStyle::roundedBorder)
                       .disabled(!live),
                   TextField(
                       "Text to paste",
                       seams::asItRuns(Binding<std::string>([&controller] { return controller.snippetTextDraft(); },
                                                            [&controller](std::string text) {
                                                                controller.setSnippetTextDraft(std::move(text));
                                                            }),
                                       {.keepsLines = true}),
                       Axis::vertical)
                       .lineLimit(2, 4)
                       .textFieldStyle(TextFieldStyle::roundedBorder)
                       .disabled(!live),
                   Button("Add snippet",
                          [&controller] {
                              // The fields empty only once the snippet is stored, and only of what was stored.
                              const std::string title = controller.snippetTitleDraft();
                              const std::string text = controller.snippetTextDraft();
                              // The callback captures the title and text by value, because the
                              // drafts can change while the store is still working. It runs on the
                              // main queue.
                              controller.addSnippet(title, text, [&controller, title, text](bool stored) {
                                  // Both drafts stay after a failure, ready for another try, and
                                  // the reason shows under the button.
                                  if (!stored) return;
                                  // Each field is compared on its own. If "Sig" and "Regards" were
                                  // sent and the text has since become "Regards, all", the name is
                                  // emptied and the longer text stays.
                                  if (controller.snippetTitleDraft() == title) controller.setSnippetTitleDraft("");
                                  if (controller.snippetTextDraft() == text) controller.setSnippetTextDraft("");
                              });
                          })
                       .disabled(!live || controller.snippetTitleDraft().empty() ||
                                 controller.snippetTextDraft().empty()),
                   If(controller.snippetProblem().has_value(),
                      [&controller] { return problemLine(*controller.snippetProblem()); }),
                   Divider(),
                   ignoredApps(),
                   Divider(),
                   Button("Clear history", ButtonRole::destructive, [self] { self.clearHistory(); }).disabled(!live),
               })
        // The system tells no one when the user changes Paste from Other Apps: the page reads it
        // again while it is shown, as the permission assistant does, and redraws on a change.
        .every(accessPoll, [self, &controller] {
            // Held as an int so that the state can start at -1, as a mark that nothing has been
            // read yet.
            const int now = static_cast<int>(controller.pasteboard()->accessBehavior());
            // Setting the state redraws the page, so it is set only on a difference; otherwise the
            // page would be redrawn at every poll. The notes do not use this number: they ask the
            // pasteboard again during the redraw.
            if (now != *self.accessSeen) self.accessSeen.set(now);
        });
}

} // namespace clipboardapp
