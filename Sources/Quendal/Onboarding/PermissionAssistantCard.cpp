/*
 * Turns the state of one permission flow into a card of texts, symbols and buttons. choose() works
 * from its inputs alone and fills a Choices value, branching on the flow's stage; body() draws the
 * header and footer from it and passes the same value to content(), which lays out the part that
 * differs by stage. content() reads some optional fields unchecked because choose() has set them
 * for that stage, so the two must change together. Presses leave through the actions given at
 * construction; the only state changed after that is whether the help row is open.
 */
#include "Quendal/Onboarding/PermissionAssistantCard.h"

#include "ViewKit/ViewKit.h"

namespace onboarding {

using namespace viewkit;
using quendalkit::Permission;
using quendalkit::PermissionStatus;
using Stage = quendalkit::PermissionFlow::Stage;
using Choices = PermissionAssistantCard::Choices;

PermissionAssistantCard::PermissionAssistantCard(Inputs inputs, Actions actions)
    : in_(std::move(inputs)), actions_(std::move(actions)) {}

namespace {

using Inputs = PermissionAssistantCard::Inputs;

// The tile's symbol for a grant that is not ready yet.
std::string grantSymbol(Permission p) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a permission is added. The return after the switch covers a value outside the
    // enumeration.
    switch (p) {
    case Permission::inputMonitoring: return "keyboard";
    case Permission::camera: return "camera";
    case Permission::microphone:
    case Permission::micDriver: return "mic";
    case Permission::systemAudio: return "speaker.wave.2";
    case Permission::accessibility:
    case Permission::paste: return "lock.shield";
    }
    return "lock.shield";
}

// Before the first step: the two numbered steps and the button that takes the first.
void choosePrepare(Choices& c, const Inputs& in, const std::string& name) {
    const Permission p = in.flow.permission;
    const bool repair = in.flow.repair;
    c.title = (repair ? "Repair " : "Set up ") + name;
    c.detail = repair ? "We’ll clear this copy’s old permission, then help you enable it again."
                      : std::string(quendalkit::why(p));
    // One of these three branches adds the first step and one of the next three adds the second,
    // so there are two instructions whatever the permission. content() indexes both without
    // checking the size.
    if (repair) c.instructions.push_back({"Clear the old permission", "Only this Norvane permission is reset."});
    else if (p == Permission::systemAudio)
        c.instructions.push_back({"Ask macOS for access", "You stay in control of the next step."});
    else c.instructions.push_back({"Open the right Settings page", "You stay in control of the next step."});
    // The second step depends on the permission alone: a repair of systemAudio still ends with the
    // audio check, after "Clear the old permission" as its first step.
    if (p == Permission::systemAudio)
        c.instructions.push_back({"Check that audio gets through", "A short chime checks the audio path."});
    else if (p == Permission::inputMonitoring)
        c.instructions.push_back({"Enable this copy of Norvane", "macOS may ask you to quit and reopen."});
    else c.instructions.push_back({"Enable this copy of Norvane", "We’ll watch for the change quietly."});
    // Repair is tested first and so overrides the wording for the permission. Otherwise camera and
    // microphone depend on the state: notDetermined gives "Ask for access", while denied gives
    // "Open System Settings".
    if (repair) c.primary = "Continue";
    else if (p == Permission::camera || p == Permission::microphone)
        c.primary = in.state == PermissionStatus::notDetermined ? "Ask for access" : "Open System Settings";
    else if (p == Permission::systemAudio) c.primary = "Ask for access";
    else if (p == Permission::micDriver) c.primary = "Continue";
    else c.primary = "Open System Settings";
}

// Where to turn the grant on, while the assistant waits for the person's choice.
std::string enableDetail(Permission p, PermissionStatus state) {
    switch (p) {
    case Permission::accessibility:
        return "Turn on this copy of Norvane in Accessibility. macOS may ask for Touch ID or your Mac password.";
    case Permission::inputMonitoring:
        return "Turn on this copy of Norvane in Input Monitoring. If macOS asks, choose Quit & Reopen. We’ll pick up right here.";
    case Permission::systemAudio:
        // Only denied gets the text on why access is needed; any other state, unknown included,
        // still expects the system's prompt. chooseWaiting() pairs the denied text with the title
        // "Audio access is still off."
        return state == PermissionStatus::denied
                   ? "The equalizer and mixer need access to process audio from other apps. Your settings are kept."
                   : "Choose Allow when macOS asks. Then we’ll check the audio path with a short chime.";
    case Permission::paste:
        return "Choose Always Allow for Norvane. If the prompt didn’t appear, open the switch in System Settings.";
    case Permission::micDriver:
        return "Use your Mac password to install Norvane Mic. If it doesn’t appear, restart your Mac and resume here.";
    case Permission::camera:
    case Permission::microphone: return "Choose Allow when macOS asks, or turn on Norvane in System Settings.";
    }
    return {};
}

// While waiting or checking the audio: the listening row or the status chip, and the chime's
// button.
void chooseWaitingStatus(Choices& c, const Inputs& in, Stage stage) {
    const Permission p = in.flow.permission;
    // A running check wins over stage and permission. It leaves the chip unset, which content()
    // allows for by testing listening before it reads the chip.
    if (in.audioCheckRunning) {
        c.listening = true;
        c.statusButton = "Play chime again";
    } else if (p == Permission::systemAudio && stage == Stage::checkAudio) {
        // Reaching this stage does not by itself mean the grant reads as granted, so the chip
        // tells the two apart: green "Permission allowed" or neutral "Ready to check audio". The
        // chime can be played in both cases.
        const bool granted = in.state == PermissionStatus::granted;
        c.chip = granted ? "Permission allowed" : "Ready to check audio";
        c.chipTone = granted ? StatusChip::good : StatusChip::neutral;
        c.statusButton = "Play test chime";
    } else if (p == Permission::systemAudio && stage == Stage::waiting && in.state == PermissionStatus::unknown) {
        // An unknown state can't tell whether audio gets through, so the chime is offered already
        // while waiting. With denied the last branch applies instead: a warning chip and no chime
        // button.
        c.chip = "Ready to check audio";
        c.chipTone = StatusChip::neutral;
        c.statusButton = "Play test chime";
    } else {
        // No status button is set here, which leaves the Return shortcut free for the action below
        // the chip, if there is one.
        c.chip = in.needsRestart ? "Waiting for the restart" : "Waiting for your choice";
        c.chipTone = StatusChip::warn;
    }
}

// The troubleshooting row: adding the app by hand to the lists that need it, or a repair.
void chooseWaitingHelp(Choices& c, const Inputs& in, const std::string& name) {
    const Permission p = in.flow.permission;
    // These two permissions get the help row even when canRepair is false, since adding the app to
    // the list by hand remains possible; only the repair link depends on canRepair. For the others
    // the whole row does, and without it helpLabel stays empty and no row is drawn.
    if (p == Permission::accessibility || p == Permission::inputMonitoring) {
        c.helpLabel = "Norvane isn’t listed?";
        c.helpText =
            "Click + below the list in System Settings, choose this copy of Norvane, then click Add. If an old entry won’t work, remove it with − first.";
        c.helpLinks.push_back({"Show app in Finder", Choices::Button::showFinder});
        if (in.canRepair) c.helpLinks.push_back({"Try repairing this permission", Choices::Button::repair});
    } else if (in.canRepair) {
        c.helpLabel = "Access still isn’t working?";
        c.helpText =
            "Check Norvane’s switch in System Settings. If access still won’t work, repair this permission and try again.";
        c.helpLinks.push_back({"Repair " + name, Choices::Button::repair});
    }
}

// Waiting for the person's choice in System Settings, or for the chime to get through.
void chooseWaiting(Choices& c, const Inputs& in, Stage stage, const std::string& name) {
    const Permission p = in.flow.permission;
    if (stage == Stage::waiting) {
        // A pending restart comes before the other titles, because the grant is then already on
        // and asking the person to enable it would mislead. The detail below and the action
        // further down test it first too.
        if (in.needsRestart) c.title = "Access is on. One restart to finish.";
        else if (p == Permission::systemAudio && in.state == PermissionStatus::denied)
            c.title = "Audio access is still off.";
        else c.title = "Enable " + name;
        c.detail = in.needsRestart
                       ? "Choose Quit & Reopen if macOS asks, or restart here. Norvane will come back to this guide."
                       : enableDetail(p, in.state);
    } else {
        // Title and running check change together: pressing the chime button leads to "Checking
        // the audio path…" only once the inputs say audioCheckRunning, not from the press itself.
        c.title = in.audioCheckRunning ? "Checking the audio path…" : "Now check the audio path.";
        c.detail = "Play a short chime so Norvane can check that audio gets through. Audio is not saved.";
    }
    chooseWaitingStatus(c, in, stage);
    // A needed restart replaces the settings link, also for micDriver. Without one, micDriver gets
    // no action at all, as its waiting text asks for a password or a restart of the Mac and not
    // for a switch in System Settings.
    if (in.needsRestart) c.action = Choices::Link{"Restart Norvane", Choices::Button::restart};
    else if (p != Permission::micDriver)
        c.action = Choices::Link{"Open " + name + " in System Settings", Choices::Button::openSettings};
    chooseWaitingHelp(c, in, name);
    // Set for both waiting and checkAudio, the stages where the flow depends on something outside
    // the card. In the other stages the footer shows plain text instead.
    c.finishLater = true;
}

} // namespace

// Static and free of side effects: equal inputs give equal choices, so the wording can be checked
// without building a view. Fields that don't belong to the stage keep their defaults.
Choices PermissionAssistantCard::choose(const Inputs& in) {
    Choices c;
    const Permission p = in.flow.permission;
    const Stage stage = in.flow.stage();
    const std::string name(quendalkit::title(p));
    // The tint and the checkmark are both tied to the ready stage, so the green tile never appears
    // with a permission's own symbol.
    c.readyTint = stage == Stage::ready;
    c.symbol = c.readyTint ? "checkmark" : grantSymbol(p);
    switch (stage) {
    case Stage::prepare: choosePrepare(c, in, name); break;
    case Stage::working:
        c.title = in.flow.repair ? "Clearing the old permission…" : "Preparing " + name + "…";
        c.detail = "Your recipes, rules, and settings are kept.";
        c.working = true;
        break;
    case Stage::waiting:
    case Stage::checkAudio: chooseWaiting(c, in, stage, name); break;
    case Stage::ready:
        c.title = name + " is ready.";
        c.detail = p == Permission::systemAudio ? "The equalizer and mixer can hear your apps."
                                                : "Norvane can use this permission. Continue when you’re ready.";
        c.chip = "Access checked";
        c.chipTone = StatusChip::good;
        // The label names the next grant when there is one and is "Done" otherwise. Both call the
        // same finish action, so whoever supplies that action decides what follows.
        c.finish = in.nextGrant ? "Continue to " + std::string(quendalkit::title(*in.nextGrant)) : "Done";
        break;
    }
    return c;
}

// Returns a reference into actions_, valid as long as this card; link() copies it before putting
// it in a closure. sizeDidChange has no Button value because no press triggers it.
const PermissionAssistantCard::Action& PermissionAssistantCard::action(Choices::Button b) const {
    switch (b) {
    case Choices::Button::proceed: return actions_.proceed;
    case Choices::Button::openSettings: return actions_.openSettings;
    case Choices::Button::showFinder: return actions_.showFinder;
    case Choices::Button::playChime: return actions_.playChime;
    case Choices::Button::finish: return actions_.finish;
    case Choices::Button::later: return actions_.later;
    case Choices::Button::repair: return actions_.repair;
    case Choices::Button::restart: return actions_.restart;
    }
    return actions_.proceed;
}

namespace {
void call(const std::function<void()>& f) {
    // Calling an empty std::function throws std::bad_function_call. With this test a button whose
    // action was not supplied does nothing.
    if (f) f();
}

// The card's small text links: caption text in the accent colour, dimmed while pressed.
struct AssistantLinkStyle final : ButtonStyle {
    std::string describe() const override { return "AssistantLinkStyle"; }
    Element makeBody(const ButtonStyleConfiguration& configuration) const override {
        return configuration.labelElement()
            .font(Brand::caption)
            .foregroundStyle(Brand::accentText)
            .padding(EdgeInsets{3, 0, 3, 0})
            .contentShape(Shape::rectangle())
            .opacity(configuration.isPressed ? 0.65 : 1);
    }
};
} // namespace

Element PermissionAssistantCard::link(const Choices::Link& l) const {
    // Copied, not referenced, so the press and key handlers below own their action and don't
    // depend on the card object that built them.
    auto f = action(l.calls);
    // Drawn as a link, it follows Return (and Enter) when focused as a link does, as well as Space.
    return Button(l.title, [f] { call(f); }).buttonStyle(AssistantLinkStyle()).onKeyPress([f](const KeyEvent& e) {
        const bool enter = e.keyCode == keycode::returnKey || e.keyCode == keycode::keypadEnter;
        // Other keys, and Return or Enter with one of the keyflag::main modifiers held, are
        // reported as ignored and not swallowed here, so shortcuts using them stay available.
        if (!enter || (e.modifierFlags & keyflag::main) != 0) return KeyResult::ignored;
        call(f);
        return KeyResult::handled;
    });
}

Element PermissionAssistantCard::instruction(int number, const std::string& title, const std::string& detail) {
    return HStack(
        top, 10,
        {
            Text(std::to_string(number))
                .font(Brand::caption2)
                .fontWeight(FontWeight::semibold)
                .foregroundStyle(Color::secondary())
                .frame(22, 22)
                .background(Circle().fill(Color::primary().opacity(0.09))),
            VStack(leading, 4,
                   {
                       Text(title).font(Brand::headline),
                       Text(detail).font(Brand::caption).foregroundStyle(Color::secondary()).fixedSize(false, true),
                   }),
        });
}

Element PermissionAssistantCard::content(const Choices& c) const {
    // Read again from in_ and not from the choices, so `c` must come from choose(in_), as in
    // body(). Choices made for another stage could leave the chip or the instructions read below
    // empty.
    const Stage stage = in_.flow.stage();
    std::vector<Element> items;
    if (stage == Stage::prepare) {
        items.push_back(VStack(leading, 16,
                               {instruction(1, c.instructions[0].first, c.instructions[0].second),
                                instruction(2, c.instructions[1].first, c.instructions[1].second)})
                            .padding(EdgeInsets{8, 0, 8, 0}));
        items.push_back(Label("Your recipes, rules, and settings are kept.", "lock")
                            .font(Brand::caption)
                            .foregroundStyle(Color::secondary()));
        // Cancel calls the same action as the footer's "Finish later" in the waiting stages: it
        // puts the flow aside through `later`, with no separate cancel action. The primary button
        // takes Return.
        items.push_back(HStack(center, 8,
                               {
                                   Spacer(),
                                   Button("Cancel", [f = actions_.later] { call(f); })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)),
                                   Button(c.primary, [f = actions_.proceed] { call(f); })
                                       .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                       .keyboardShortcut(KeyboardShortcut::defaultAction()),
                               })
                            .padding(EdgeInsets{10, 0, 0, 0}));
    } else if (stage == Stage::working) {
        items.push_back(
            HStack(center, 8,
                   {ProgressView().controlSize(ControlSize::small),
                    Text("Preparing this copy of Norvane").font(Brand::caption).foregroundStyle(Color::secondary())}));
    } else if (stage == Stage::ready) {
        // choose() sets the chip in the ready case, which makes the unchecked reads valid. Its
        // text is also given as the accessibility value.
        items.push_back(Element(StatusChip(*c.chip, StatusChip::good))
                            .accessibilityValue(*c.chip)
                            .accessibilityUpdatesFrequently());
        items.push_back(HStack(center, 8,
                               {Spacer(), Button(c.finish, [f = actions_.finish] { call(f); })
                                              .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                              .keyboardShortcut(KeyboardShortcut::defaultAction())})
                            .padding(EdgeInsets{12, 0, 0, 0}));
    } else {
        // chooseWaitingStatus() gives either listening with a status button or a chip with an
        // optional one. That is why the button is read unchecked in the first branch and tested in
        // the second.
        if (c.listening) {
            items.push_back(HStack(
                center, 8,
                {ProgressView().controlSize(ControlSize::small),
                 Text("Listening for the test chime").font(Brand::caption).foregroundStyle(Color::secondary())}));
            // While the chime is being listened for, replaying it is a secondary choice: the
            // button gets the quieter style and no Return shortcut.
            items.push_back(Button(*c.statusButton, [f = actions_.playChime] {
                                call(f);
                            }).buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary)));
        } else {
            // Choices keeps the tone as a plain int, so it is cast back here; only values taken
            // from StatusChip::Tone may be stored in it.
            items.push_back(StatusChip(*c.chip, static_cast<StatusChip::Tone>(c.chipTone)));
            if (c.statusButton)
                items.push_back(Button(*c.statusButton, [f = actions_.playChime] { call(f); })
                                    .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                    .keyboardShortcut(KeyboardShortcut::defaultAction()));
        }
        // The step's way on is its default: the first of the primary button and the action.
        const bool defaultTaken = !c.listening && c.statusButton;
        if (c.action) {
            // The restart finishes the step, so it is drawn as a full primary button; opening
            // System Settings is drawn as a small link, with the key handling of link().
            Element act = c.action->calls == Choices::Button::restart
                              ? Element(Button(c.action->title, [f = actions_.restart] { call(f); })
                                            .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary)))
                              : link(*c.action);
            if (!defaultTaken) act = std::move(act).keyboardShortcut(KeyboardShortcut::defaultAction());
            items.push_back(std::move(act));
        }
        if (c.helpLabel) {
            std::vector<Element> rows{Text(c.helpText).fixedSize(false, true)};
            for (const auto& l : c.helpLinks) rows.push_back(link(l));
            // Whether the row is open lives in the `help` state through this binding, not in
            // Choices, so choose() neither sees it nor resets it.
            items.push_back(Element(DisclosureRow(Text(*c.helpLabel),
                                                  VStack(leading, 10, Children(std::move(rows)))
                                                      .font(Brand::caption)
                                                      .foregroundStyle(Color::secondary())
                                                      .padding(EdgeInsets{8, 0, 0, 0}),
                                                  help.binding()))
                                .font(Brand::caption)
                                .padding(EdgeInsets{10, 0, 0, 0}));
        }
    }
    return Group(Children(std::move(items)));
}

Element PermissionAssistantCard::body() const {
    const Choices c = choose(in_);
    // The symbol's ready colour is a pair of values, while the tile behind it uses one colour at
    // low opacity; both follow readyTint so that they change together.
    const Color symbolColour = c.readyTint ? Color::dynamic(0x0F7D37, 0x4ADE80) : Brand::accentText;
    const Fill tile = c.readyTint ? Fill(Color::green().opacity(0.15)) : Fill(Brand::violet.opacity(0.15));
    std::vector<Element> header{
        Image(c.symbol)
            .font(Font::system(22, FontWeight::medium))
            .foregroundStyle(symbolColour)
            .frame(44, 44)
            .background(RoundedRectangle(12, true).fill(tile))
            .accessibilityHidden(true),
        Text(c.title).font(Font::system(24, FontWeight::bold, FontDesign::rounded)).fixedSize(false, true),
        Text(c.detail).font(Brand::body).foregroundStyle(Color::secondary()).fixedSize(false, true),
    };
    // The note goes between the detail and the stage's own content, in any stage, and takes no
    // room when there is none.
    if (in_.note)
        header.push_back(Text(*in_.note)
                             .font(Brand::caption)
                             .foregroundStyle(Color::dynamic(0x9A5B00, 0xF2B450))
                             .fixedSize(false, true));
    header.push_back(content(c));
    // The footer's right end is filled in both cases. The plain text stands in for the button
    // where the flow can't be put aside from the footer; prepare has its own Cancel for that.
    Element footerEnd =
        c.finishLater
            ? Element(Button("Finish later", [f = actions_.later] { call(f); })
                          .buttonStyle(BrandButtonStyle(BrandButtonStyle::plain)))
            : Element(Text("Your settings are kept").font(Brand::caption2).foregroundStyle(Color::secondary()));
    // The width is fixed and the height follows the content, so opening or closing the help row
    // changes the card's size. The onChange at the end reports that through sizeDidChange so the
    // owner can refit its window. It watches only `help`: a size change caused by new inputs, such
    // as a note appearing, is not reported from here.
    return VStack(leading, 0,
                  {
                      VStack(leading, 16, Children(std::move(header))).padding(EdgeInsets{36, 24, 24, 24}),
                      Divider(),
                      HStack(center, 8,
                             {Text("Permission assistant").font(Brand::caption2).foregroundStyle(Color::secondary()),
                              Spacer(), footerEnd})
                          .padding(EdgeInsets{12, 20, 12, 20}),
                  })
        .frame(width, std::nullopt)
        .fixedSize(false, true)
        .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
        .tint(Brand::violetBright)
        .onChange(*help, [f = actions_.sizeDidChange](const bool&, const bool&) { call(f); });
}

} // namespace onboarding
