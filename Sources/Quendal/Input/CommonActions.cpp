/*
 * Holds a fixed table of everyday shortcuts and turns a chosen one into key events for the front
 * app. A caller looks an action up by id and runs it with the controller, which supplies the
 * workspace, the menu presser, the input sources and the poster. A run takes the first route that
 * works: menu item, key on the current layout, alternative chord, then fallback code. The table is
 * the only state kept here, and it is constant.
 */
#include "Quendal/Input/CommonActions.h"

#include "InputCore/KeyCodes.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Input/InputController.h"
#include "Quendal/Input/MenuShortcut.h"

namespace input {

using inputcore::Mods;

// Both events go out in one post, down before up, and carry the same modifiers; no separate
// modifier key events are sent.
void postChord(InputController& controller, std::int64_t code, Mods mods) {
    controller.poster().post(
        {inputcore::emit::Key{code, true, mods, false}, inputcore::emit::Key{code, false, mods, false}});
}

namespace CommonActions {

namespace {
Action make(std::string id, std::string title, std::string category, std::string symbol, Key key, Mods mods,
            std::optional<Chord> alt = std::nullopt, bool menu = false) {
    // The values are positional, so their order must match the field order of Action.
    return {std::move(id), std::move(title), std::move(category), std::move(symbol), std::move(key), mods, alt, menu};
}
} // namespace

const std::vector<Action>& all() {
    // Built on the first call and kept until exit, so pointers handed out by find stay valid.
    static const std::vector<Action> table{
        make("common.back", "Back", "Navigate", "chevron.left", Key::ch("[", 33), Mods::command,
             Chord{123, Mods::command}, true),
        make("common.forward", "Forward", "Navigate", "chevron.right", Key::ch("]", 30), Mods::command,
             Chord{124, Mods::command}, true),
        make("common.prevTab", "Previous tab", "Tabs and windows", "arrow.left.square", Key::ch("[", 33),
             Mods{Mods::command, Mods::shift}, Chord{48, Mods{Mods::control, Mods::shift}}, true),
        make("common.nextTab", "Next tab", "Tabs and windows", "arrow.right.square", Key::ch("]", 30),
             Mods{Mods::command, Mods::shift}, Chord{48, Mods::control}, true),
        make("common.newTab", "New tab", "Tabs and windows", "plus.square", Key::ch("t", 17), Mods::command),
        make("common.closeTab", "Close tab or window", "Tabs and windows", "xmark.square", Key::ch("w", 13),
             Mods::command),
        make("common.reopenTab", "Reopen closed tab", "Tabs and windows", "arrow.uturn.backward.square",
             Key::ch("t", 17), Mods{Mods::command, Mods::shift}),
        make("common.switchApp", "Switch to the next app", "Tabs and windows", "square.on.square", Key::fixed(48),
             Mods::command),
        make("common.minimize", "Minimize window", "Tabs and windows", "minus.square", Key::ch("m", 46), Mods::command),
        make("common.fullscreen", "Full screen", "Tabs and windows", "arrow.up.left.and.arrow.down.right",
             Key::ch("f", 3), Mods{Mods::command, Mods::control}),
        make("common.copy", "Copy", "Edit", "doc.on.doc", Key::ch("c", 8), Mods::command),
        make("common.paste", "Paste", "Edit", "doc.on.clipboard", Key::ch("v", 9), Mods::command),
        make("common.cut", "Cut", "Edit", "scissors", Key::ch("x", 7), Mods::command),
        make("common.undo", "Undo", "Edit", "arrow.uturn.backward", Key::ch("z", 6), Mods::command),
        make("common.redo", "Redo", "Edit", "arrow.uturn.forward", Key::ch("z", 6), Mods{Mods::command, Mods::shift}),
        make("common.selectAll", "Select all", "Edit", "selection.pin.in.out", Key::ch("a", 0), Mods::command),
        make("common.top", "Scroll to top", "Scroll", "arrow.up.to.line", Key::fixed(126), Mods::command),
        make("common.bottom", "Scroll to bottom", "Scroll", "arrow.down.to.line", Key::fixed(125), Mods::command),
        make("common.pageUp", "Page up", "Scroll", "chevron.up.2", Key::fixed(116), Mods()),
        make("common.pageDown", "Page down", "Scroll", "chevron.down.2", Key::fixed(121), Mods()),
    };
    return table;
}

// Ids must be unique, since the first match wins. An unknown id gives null, which callers must
// check before running.
const Action* find(const std::string& id) {
    for (const auto& a : all())
        if (a.id == id) return &a;
    return nullptr;
}

void Action::run(InputController& controller) const {
    const auto& services = controller.services();
    if (menu && key.kind == Key::Kind::character) {
        // The command modifier is taken out before the menu is asked: Previous tab passes only
        // shift, Back passes none.
        auto front = services.workspace->frontmostApplication();
        // Returning here keeps the shortcut from also being posted as keys, which could trigger it
        // twice.
        if (controller.menuShortcut().press(key.character, mods - Mods::command, front, false)) return;
    }
    if (key.kind == Key::Kind::code) {
        postChord(controller, key.code, mods);
        return;
    }
    // This tests whether a code was found, not its value, so code 0 is a valid result.
    if (auto exact = inputcore::KeyCodes::exactCode(key.character, *services.inputSources)) {
        postChord(controller, *exact, mods);
    } else if (alt) {
        // The alternative replaces code and modifiers together: Next tab becomes 48 with control,
        // not 30 with command and shift.
        postChord(controller, alt->code, alt->mods);
    } else {
        postChord(controller, key.code, mods);
    }
}

} // namespace CommonActions
} // namespace input
