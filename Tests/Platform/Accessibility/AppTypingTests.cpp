// What the other apps do with the keys that reach them: the front app's focused window keeps
// what is typed into it under the selected layout, Command-V pastes, Delete takes back.

#include "Platform/Accessibility/AppTyping.h"

#include "Platform/Accessibility/DemoDesk.h"
#include "Platform/Events/SystemEvent.h"
#include "Platform/Keyboard/InputSources.h"
#include "Platform/Pasteboard/Pasteboard.h"
#include "Platform/Workspace/Workspace.h"

#include <gtest/gtest.h>

namespace ax = platform::accessibility;
namespace ev = platform::events;
namespace kb = platform::keyboard;

namespace {

ev::SystemEvent keyDown(std::int64_t code, std::uint64_t flags = 0) {
    ev::SystemEvent e;
    e.type = ev::SystemEventType::keyDown;
    e.flags = flags;
    e.setIntegerField(ev::EventField::keyboardKeycode, code);
    return e;
}

} // namespace

TEST(AppTyping, TheFrontAppsWindowKeepsWhatIsTypedPastedAndTakenBack) {
    auto server = ax::SimulatedWindowServer::make();
    auto workspace = platform::workspace::SimulatedWorkspace::make();
    ax::demo::populate(*server, *workspace);
    auto board = platform::pasteboard::SimulatedPasteboard::make();
    auto sources = kb::SimulatedInputSources::demo();
    ax::AppTyping typing(workspace, server, board, sources);
    const auto quillpad = workspace->frontmostApplication()->pid;

    namespace f = ev::EventFlags;
    for (auto e : {keyDown(4, f::shift), keyDown(34), keyDown(49), keyDown(51), keyDown(36), keyDown(123), keyDown(53),
                   keyDown(8, f::command), keyDown(9, f::control)})
        typing.receive(e); // H i space, Delete, Return; arrows, Escape, ⌘C and ⌃V change nothing
    ev::SystemEvent up = keyDown(0);
    up.type = ev::SystemEventType::keyUp;
    typing.receive(up);
    EXPECT_EQ(typing.text(quillpad), "Hi\n");

    // Command-V pastes what another app copied, without this app's pasteboard prompt.
    board->copy({platform::pasteboard::textItem("from mail")}, std::string(ax::demo::mailBundle));
    typing.receive(keyDown(9, f::command));
    ev::SystemEvent posted = keyDown(0);
    posted.unicodeString = u"é!";
    typing.receive(posted);
    EXPECT_EQ(typing.text(quillpad), "Hi\nfrom mailé!");

    // Each app keeps its own text; the French layout types A where the U.S. one types Q.
    int mail = 0;
    for (const auto& app : workspace->runningApplications())
        if (app.bundleIdentifier == std::string(ax::demo::mailBundle)) mail = app.pid;
    workspace->activate(mail);
    sources->select("com.apple.keylayout.French");
    typing.receive(keyDown(12));
    EXPECT_EQ(typing.text(mail), "a");
    EXPECT_EQ(typing.text(quillpad), "Hi\nfrom mailé!");

    // A long text keeps its end, cut at a character.
    std::u16string many(ax::AppTyping::maxLength, u'é');
    posted.unicodeString = many;
    typing.receive(posted);
    const auto kept = typing.text(mail);
    EXPECT_LE(kept.size(), ax::AppTyping::maxLength);
    EXPECT_EQ(kept.substr(0, 2), "é");
}
