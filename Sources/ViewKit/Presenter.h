#pragma once
// What a window does for its views beyond drawing them: alerts, open and save panels,
// accessibility announcements and opening addresses. The headless test host answers these
// from the test; the Qt backend shows real dialogs. Views reach the window's presenter as an
// environment object: `viewkit::Environment<viewkit::Presenter> presenter{this};`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ViewKit/Desktop.h"
#include "ViewKit/Node.h"

namespace viewkit {

// Responses of an alert: the first button answers 1000, the second 1001, the third 1002, ...
using AlertResponse = int;
inline constexpr AlertResponse alertFirstButton = 1000;
inline constexpr AlertResponse alertSecondButton = 1001;
inline constexpr AlertResponse alertThirdButton = 1002;
// An alert closed without any of its buttons (its window went away).
inline constexpr AlertResponse alertAborted = -1001;

// A block of text an alert shows whole below its informative text, exactly as written (a command
// line before it runs): plain text in a read-only, monospaced area that wraps anywhere and
// scrolls when it is longer than the screen has room for.
struct AlertTextArea {
    // The most a host lays out of an area's text, in UTF-16 units: what some 400 lines of 80
    // columns hold. A longer text is cut there, with "…", so that no text an alert is handed costs
    // more than a screenful or two; a page that must show its text whole keeps it within this.
    static constexpr std::size_t maxShownUnits = 32768;

    std::string label; // a line above the area; "" for none
    std::string text;
};

struct AlertRequest {
    // The most a host lays out of the message, the informative text, a label or a button's title,
    // in UTF-16 units; a longer one is cut there, with "…".
    static constexpr std::size_t maxTextUnits = 4096;

    enum class Style : std::uint8_t { warning, informational, critical };
    enum class Kind : std::uint8_t { alert, confirmationDialog };
    std::string messageText;
    std::string informativeText;
    std::vector<AlertTextArea> textAreas; // in the order shown, below the informative text
    std::vector<AlertButton> buttons;     // in the order shown; actions are not used here
    Style style = Style::warning;
    Kind kind = Kind::alert;
    bool asSheet = true; // attached to the window rather than free-standing

    // The key that answers button `index`: the given one, else Return for the first button
    // and Escape for a later button titled "Cancel"; "" means none.
    std::string keyEquivalent(std::size_t index) const;
    // The index of the button answering `key` ("\r" or "\x1b"), or none.
    std::optional<std::size_t> buttonForKey(const std::string& key) const;
};

struct OpenPanelRequest {
    std::vector<std::string> allowedContentTypes; // e.g. "public.json", "com.apple.application"
    std::string directory;                        // where the panel starts; empty: its default
    // The person's home: the side bar lists it and its folders, nothing else (empty: the folder
    // the panel starts in and its folders). The panel never leads off the disk that holds it: the
    // folder two above a home in a "Users" folder, as a Mac keeps its homes, else the home itself.
    std::string home;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool showsHiddenFiles = false; // files and folders whose names begin with a dot listed too
    std::string message;
    std::string prompt;
};

struct SavePanelRequest {
    std::vector<std::string> allowedContentTypes;
    std::string nameFieldStringValue; // the proposed file name
    std::string directory;
    std::string home; // as the open panel's
    std::string message;
    bool canCreateDirectories = true;
};

using PresentationToken = std::uint64_t;

class Presenter {
  public:
    virtual ~Presenter() = default;
    // Shows an alert; `done` runs once with the response.
    virtual PresentationToken presentAlert(AlertRequest request, std::function<void(AlertResponse)> done) = 0;
    // Takes down an alert that is still shown, without running its `done`.
    virtual void dismissAlert(PresentationToken token) = 0;
    // Enables or disables the buttons of an alert that is still shown, one flag per button in
    // the order shown.
    virtual void setAlertButtonsEnabled(PresentationToken token, const std::vector<bool>& enabled) {
        (void)token;
        (void)enabled;
    }
    // Asks for files; `done` gets the chosen paths, or none when cancelled.
    virtual void runOpenPanel(OpenPanelRequest request,
                              std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
    // Asks where to save; `done` gets the chosen path, or none when cancelled.
    virtual void runSavePanel(SavePanelRequest request, std::function<void(std::optional<std::string>)> done) = 0;
    // Speaks a text to assistive technology.
    virtual void announce(std::string text) = 0;
    virtual void openURL(std::string url) = 0;
    // Opens the items of a menu view, or the options of a pop-up picker, below it as a click on
    // it does; the person then chooses with the keys or the pointer.
    virtual void openMenu(NodeId menu) = 0;
    // What lies beyond the window (ViewKit/Desktop.h), for the views as env::desktop; by default
    // the plain stand-in. Asked once, as the host is made: an override answers from what is
    // made before the host.
    virtual std::shared_ptr<Desktop> desktop() { return std::make_shared<Desktop>(); }
};

} // namespace viewkit
