/*
 * Two pages of controls and, for each, a table of key presses with the state expected afterwards.
 * Actions on the pages append a word to a shared log, so a test can tell which control a key
 * reached. A test builds a fresh page and log for each case, brings the first page into the case's
 * setup, sends the keys in order, then compares the log and the focus, plus the open presentations
 * or the opened menu and links. The helpers turn the log, the focused node and the host's
 * presentations into the strings the tables hold. The order of controls in a page is part of the
 * contract, because the cases count Tab stops.
 */
#pragma once
// Tables of key cases that the headless test host and the Qt backend must both pass: the same
// page, the same keys, the same outcome. Each backend's test drives the page its own way (the Qt
// one with real key events). The first table is Return, Escape, Tab and Space around buttons,
// fields, sheets and popovers; the second the keys that work menus, pickers and links.

#include <memory>
#include <string>
#include <vector>

#include "ViewKit/Host.h"
#include "ViewKit/ViewKit.h"

namespace keycases {

using namespace viewkit;

using Log = std::shared_ptr<std::vector<std::string>>;

// An empty log gives "", which is how a case says that nothing ran. Two entries "mode 1" and "mode
// 2" give "mode 1, mode 2".
inline std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
    return s;
}

// Its button has the default action, as do Save in the window and Sheet OK, so the logged word
// shows which of them Return pressed. The action does not close the popover, hence the cases that
// still expect it open after Return.
class PopoverContent final : public View {
  public:
    explicit PopoverContent(Log log) : log_(std::move(log)) {}
    Element body() const override {
        return VStack(leading, 8,
                      {
                          Text("Popover"),
                          Button("Popover OK", [l = log_] { l->push_back("popover ok"); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction()),
                      })
            .padding(12);
    }

  private:
    Log log_;
};

// Carries both a cancel and a default button, and can open a popover of its own for the cases with
// two layers. Only the cancel button dismisses: after Return the sheet is still expected open,
// after Escape it is gone.
class SheetContent final : public View {
  public:
    explicit SheetContent(Log log) : log_(std::move(log)) {}
    EnvironmentValue<DismissAction> dismiss{this, env::dismiss};
    State<bool> popover{this, false};
    Element body() const override {
        return VStack(leading, 8,
                      {
                          Text("Sheet"),
                          Button("Sheet cancel",
                                 [this] {
                                     // The log entry tells a press of this button apart from a
                                     // sheet that was merely closed, which would leave the log
                                     // empty.
                                     log_->push_back("sheet cancel");
                                     (*dismiss)();
                                 })
                              .keyboardShortcut(KeyboardShortcut::cancelAction()),
                          Button("Sheet OK", [l = log_] { l->push_back("sheet ok"); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction()),
                          Button("Sheet popover", [this] { popover.set(true); })
                              .popover(popover.binding(), Edge::bottom, [l = log_] { return PopoverContent(l); }),
                      })
            .padding(16)
            .frame(320, std::nullopt);
    }

  private:
    Log log_;
};

// The Tab stops follow the order of the children: Name, Flag, Save, Open sheet, Open popover.
// Three Tabs therefore reach Save, and Shift-Tab with no focus reaches Open popover. Adding or
// moving a control here changes what the cases must expect.
class KeyPage final : public View {
  public:
    explicit KeyPage(Log log) : log_(std::move(log)) {}
    State<bool> sheet{this, false};
    State<bool> popover{this, false};
    State<bool> flag{this, false};
    State<std::string> name{this};
    Element body() const override {
        // A hand-made binding instead of flag.binding(), so that a flip by key also leaves a trace
        // in the log.
        Binding<bool> flagBinding([this] { return *flag; },
                                  [this](bool v) {
                                      flag.set(v);
                                      log_->push_back(v ? "flag on" : "flag off");
                                  });
        return VStack(leading, 10,
                      {
                          TextField("Name", name.binding()).onSubmit([l = log_] { l->push_back("submit"); }),
                          Toggle("Flag", flagBinding),
                          Button("Save", [l = log_] { l->push_back("save"); })
                              .keyboardShortcut(KeyboardShortcut::defaultAction()),
                          Button("Open sheet", [this] { sheet.set(true); }),
                          Button("Open popover", [this] { popover.set(true); })
                              .popover(popover.binding(), Edge::bottom, [l = log_] { return PopoverContent(l); }),
                      })
            .padding(20)
            .sheet(sheet.binding(), [l = log_] { return SheetContent(l); });
    }

  private:
    Log log_;
};

// The state to reach before the first key. For sheetPopover the sheet must be opened first, since
// the button for its popover is inside it.
enum class Setup { window, fieldFocused, sheet, popover, sheetPopover };

struct Press {
    std::uint16_t code;
    std::uint64_t flags = 0;
};
inline const Press kReturn{keycode::returnKey}, kEscape{keycode::escape}, kTab{keycode::tab},
    kShiftTab{keycode::tab, keyflag::shift}, kSpace{keycode::space};

// Empty strings are expectations too: they require that nothing ran, nothing is focused or nothing
// is open.
struct KeyCase {
    const char* name;
    Setup setup;
    std::vector<Press> keys;
    const char* log;     // what ran, in order
    const char* focused; // the focused view's name ("" for none)
    const char* open;    // open presentations, oldest first ("sheet", "popover", "sheet popover")
};

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// wrap case needs four Tabs because the sheet has three buttons: cancel, OK, popover, then cancel
// again.
inline const std::vector<KeyCase>& cases() {
    static const std::vector<KeyCase> all = {
        {"Return presses the window's default button", Setup::window, {kReturn}, "save", "", ""},
        {"Return in a field with a submit action submits it", Setup::fieldFocused, {kReturn}, "submit", "Name", ""},
        {"Escape in the window alone does nothing", Setup::window, {kEscape}, "", "", ""},
        {"Return in a sheet presses the sheet's default, not the window's",
         Setup::sheet,
         {kReturn},
         "sheet ok",
         "",
         "sheet"},
        {"Escape in a sheet presses its cancel button", Setup::sheet, {kEscape}, "sheet cancel", "", ""},
        {"Return in a popover stays in the popover", Setup::popover, {kReturn}, "popover ok", "", "popover"},
        {"Escape closes the popover and nothing else", Setup::popover, {kEscape}, "", "", ""},
        {"Return in a popover over a sheet stays in the popover",
         Setup::sheetPopover,
         {kReturn},
         "popover ok",
         "",
         "sheet popover"},
        {"Escape closes the popover over a sheet, not the sheet", Setup::sheetPopover, {kEscape}, "", "", "sheet"},
        {"Tab goes to the first control", Setup::window, {kTab}, "", "Name", ""},
        {"Tab twice reaches the switch and Space flips it", Setup::window, {kTab, kTab, kSpace}, "flag on", "Flag", ""},
        {"Shift-Tab with nothing focused goes to the last control", Setup::window, {kShiftTab}, "", "Open popover", ""},
        {"Space presses the focused button", Setup::window, {kTab, kTab, kTab, kSpace}, "save", "Save", ""},
        {"Tab wraps inside the sheet and never reaches the window",
         Setup::sheet,
         {kTab, kTab, kTab, kTab},
         "",
         "Sheet cancel",
         "sheet"},
        {"Shift-Tab goes back", Setup::window, {kTab, kTab, kShiftTab}, "", "Name", ""},
    };
    return all;
}

// The name a case uses for the focused view: a field's placeholder, else its title.
inline std::string focusName(const Node* n) {
    // No focused node gives "", matching the cases that expect no focus.
    if (!n) return "";
    if (n->kind == Kind::textField) return n->d().string;
    return n->title();
}

// Keeps the host's order, which the cases expect to be oldest first, so a popover over a sheet
// reads "sheet popover". Any kind other than a sheet is reported as a popover.
inline std::string openPresentations(const Host& host) {
    std::string s;
    for (const Node* p : host.presentations())
        s += std::string(s.empty() ? "" : " ") + (p->kind == Kind::sheet ? "sheet" : "popover");
    return s;
}

// The controls that keys work besides buttons and switches: a menu, a segmented picker, a
// pop-up picker and a link, in that order of Tab stops.
inline const std::string kPaneURL = "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

// Both pickers start at 0, their first option, so Left on the segments has nowhere to go. The link
// is the last Tab stop, which is why one Shift-Tab from no focus reaches it.
class ControlKeyPage final : public View {
  public:
    explicit ControlKeyPage(Log log) : log_(std::move(log)) {}
    State<int> mode{this, 0};
    State<int> size{this, 0};
    Element body() const override {
        // Logs every write, even of an unchanged value, so a key at the end of the picker must not
        // write at all. Right three times and then Left gives "mode 1, mode 2, mode 1": the third
        // Right leaves no entry.
        Binding<int> modeBinding([this] { return *mode; },
                                 [this](int v) {
                                     mode.set(v);
                                     log_->push_back("mode " + std::to_string(v));
                                 });
        // Same logging for the pop-up. With two options, Down, Down, Up gives "size 1, size 0",
        // the second Down having nothing further to choose.
        Binding<int> sizeBinding([this] { return *size; },
                                 [this](int v) {
                                     size.set(v);
                                     log_->push_back("size " + std::to_string(v));
                                 });
        return VStack(leading, 10,
                      {
                          Menu("Actions",
                               {
                                   Button("Duplicate", [l = log_] { l->push_back("duplicate"); }),
                                   Button("Remove", [l = log_] { l->push_back("remove"); }),
                               }),
                          Picker<int>("Mode", modeBinding, {{0, "One"}, {1, "Two"}, {2, "Three"}})
                              .pickerStyle(PickerStyle::segmented)
                              .labelsHidden(),
                          Picker<int>("Size", sizeBinding, {{0, "Small"}, {1, "Large"}}).pickerStyle(PickerStyle::menu),
                          Link("Open Accessibility in System Settings", kPaneURL),
                      })
            .padding(20);
    }

  private:
    Log log_;
};

inline const Press kDown{keycode::downArrow}, kUp{keycode::upArrow}, kLeft{keycode::leftArrow},
    kRight{keycode::rightArrow};

// Has no setup, as these cases start from the page as first shown with nothing focused, and their
// keys begin with Tab or Shift-Tab to reach a control.
struct ControlKeyCase {
    const char* name;
    std::vector<Press> keys;
    const char* log;     // what ran, in order
    const char* focused; // the focused view's title
    const char* opened;  // the menu or pop-up the keys opened ("" for none)
    int urls;            // addresses opened
};

// Down opens the menu but changes the pop-up picker's value without opening it, so the two need
// separate cases. Opening alone runs no item, hence the empty logs beside a non-empty opened
// title.
inline const std::vector<ControlKeyCase>& controlCases() {
    static const std::vector<ControlKeyCase> all = {
        {"Space opens the focused menu", {kTab, kSpace}, "", "Actions", "Actions", 0},
        {"Down opens the focused menu", {kTab, kDown}, "", "Actions", "Actions", 0},
        {"Right and left move the segmented picker and stop at its ends",
         {kTab, kTab, kRight, kRight, kRight, kLeft},
         "mode 1, mode 2, mode 1",
         "Mode",
         "",
         0},
        {"Left on the first segment stays there", {kTab, kTab, kLeft}, "", "Mode", "", 0},
        {"Space opens the focused pop-up picker", {kTab, kTab, kTab, kSpace}, "", "Size", "Size", 0},
        {"Down and up on the pop-up picker choose the next and the previous option",
         {kTab, kTab, kTab, kDown, kDown, kUp},
         "size 1, size 0",
         "Size",
         "",
         0},
        {"Return follows the focused link", {kShiftTab, kReturn}, "", "Open Accessibility in System Settings", "", 1},
        {"Space follows the focused link", {kShiftTab, kSpace}, "", "Open Accessibility in System Settings", "", 1},
    };
    return all;
}

} // namespace keycases
