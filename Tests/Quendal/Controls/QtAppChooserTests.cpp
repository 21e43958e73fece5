// The app chooser, the Mac's open panel over its Applications folder: what it lists, and real
// clicks and keys choosing an app in its Qt widgets.

#include "Quendal/Controls/AppChooser.h"

#include "Platform/Workspace/Workspace.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Query.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"

using controls::AppChooser;
namespace q = viewkit::q;

namespace {

// Checks the app chooser at three levels: the list it builds and filters, its answers in a
// headless host, and its response to real Qt mouse and key events. Each test fills its chooser
// from this one simulated workspace, whose seven installs come out as four rows. The choosers hand
// their choice to a callback that appends to a vector of optionals, so the tests see how often it
// was called as well as what it was given. An app added here changes the expected list and may
// also match the searches typed below.
std::shared_ptr<platform::workspace::SimulatedWorkspace> macWithApps() {
    auto ws = platform::workspace::SimulatedWorkspace::make();
    ws->install({"/Applications/Quillpad.app", "com.quillpad.editor", "Quillpad"});
    ws->install({"/Applications/Postwick.app", "com.postwick.mail", "Postwick"});
    ws->install({"/System/Library/CoreServices/Finder.app", "com.apple.finder", "Finder"});
    ws->install({"/System/Applications/Utilities/Keychain Access.app", "com.apple.keychainaccess", "Keychain Access"});
    ws->install({"/Applications/ferrow.app", "com.ferrow.browser", "ferrow"});
    ws->install({"/Applications/Broken.app", "", "Broken"});         // a bundle without an identifier
    ws->install({"/Applications/Tool", "com.example.tool", "Tool"}); // no application bundle
    return ws;
}

// Null stands both for an empty host and for a label that is not on show, so the tests use it to
// check that a row is gone as well as to find one to click.
QWidget* widgetLabelled(viewkitqt::QtHost& host, const std::string& label) {
    const viewkit::Node* n = host.host().root() ? qttest::findNode(*host.host().root(), q::label(label)) : nullptr;
    return n ? host.widgetFor(n->id) : nullptr;
}

} // namespace

TEST(AppChooser, ListsTheApplicationsFolderByNameAndFilters) {
    const auto all = AppChooser::entries(*macWithApps());
    std::vector<std::string> names;
    for (const auto& e : all) names.push_back(e.name + " " + e.folder);
    // The lowercase "ferrow" tells the orders apart: compared byte by byte it would come last,
    // after "Quillpad", while here it comes first. The second word is the last folder of the path,
    // so /System/Applications/Utilities gives "Utilities".
    EXPECT_EQ(names, (std::vector<std::string>{"ferrow Applications", "Keychain Access Utilities",
                                               "Postwick Applications", "Quillpad Applications"}))
        << "by name, letter case aside; no file manager, no bundle without an identifier, no plain file";
    // "PAD" finds "Quillpad", so a match may start inside the name and ignores case.
    const auto matches = AppChooser::matching(all, "PAD");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].bundleIdentifier, "com.quillpad.editor");
    EXPECT_EQ(AppChooser::matching(all, "").size(), all.size());
}

// Headless: the panel answers once; a sheet closed without an answer gives none.
TEST(AppChooser, AnswersOnceAndNoneWhenClosed) {
    runtime::TestRuntime rt;
    std::vector<std::optional<std::string>> answers;
    auto ws = macWithApps();
    {
        viewkit::TestHost host(rt, viewkit::make<AppChooser>(ws, [&](auto id) { answers.push_back(id); }));
        host.find(q::label("Postwick")).tap(2);
        // The second double tap comes after the answer and must add nothing.
        host.find(q::label("Quillpad")).tap(2);
    }
    // Read after the host is gone, so this also shows that closing a chooser that has answered
    // does not add an empty answer.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"com.postwick.mail"}));
    answers.clear();
    bool shown = true;
    // Dismissing the sheet writes false through this binding, which is how shown changes below.
    viewkit::Binding<bool> presented([&] { return shown; }, [&](bool v) { shown = v; });
    viewkit::TestHost host(rt, viewkit::Text("window").sheet(presented, [&] {
        return viewkit::make<AppChooser>(ws, [&](auto id) { answers.push_back(id); });
    }));
    ASSERT_TRUE(host.hasSheet());
    host.dismissSheet();
    EXPECT_FALSE(shown);
    // One empty entry means the callback ran once with no app; had it not run, the vector would be
    // empty.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST(QtAppChooser, ADoubleClickTypingArrowsReturnAndEscapeChoose) {
    qttest::app();
    runtime::TestRuntime rt;
    auto ws = macWithApps();
    std::vector<std::optional<std::string>> answers;
    // The order matters: the window is shown and made active before the runtime and the layout
    // settle, so the rows and the focus are in place when a test looks for them.
    auto show = [&](viewkitqt::QtWindow& window) {
        window.host().setRoot(viewkit::make<AppChooser>(ws, [&](auto id) { answers.push_back(id); }));
        window.show(true);
        QApplication::setActiveWindow(window.widget());
        rt.runUntilIdle();
        window.host().settle();
    };
    {
        viewkitqt::QtWindow window("Applications", {AppChooser::width, 420});
        show(window);
        QWidget* row = widgetLabelled(window.host(), "Quillpad");
        ASSERT_NE(row, nullptr);
        QTest::mouseDClick(row, Qt::LeftButton, {}, row->rect().center());
        rt.runUntilIdle();
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"com.quillpad.editor"}));
    }
    answers.clear();
    {
        // Typing goes to the search field; Down selects the first match, Return opens it.
        viewkitqt::QtWindow window("Applications", {AppChooser::width, 420});
        show(window);
        // The cast gives null both when nothing has the focus and when some other kind of widget
        // has it, so the assertion below covers both.
        auto* field = qobject_cast<QLineEdit*>(window.widget()->focusWidget());
        ASSERT_NE(field, nullptr) << "the search field has the focus";
        // Keys go to the window and not to the field, leaving Qt to route them by focus as it does
        // for a user.
        QWindow* keys = window.widget()->windowHandle();
        for (char c : std::string("po")) QTest::keyClick(keys, c);
        rt.runUntilIdle();
        window.host().settle();
        // "po" is in "Postwick" but not in "Quillpad", so one row has to go and the other stay.
        EXPECT_EQ(widgetLabelled(window.host(), "Quillpad"), nullptr);
        EXPECT_NE(widgetLabelled(window.host(), "Postwick"), nullptr);
        QTest::keyClick(keys, Qt::Key_Down);
        rt.runUntilIdle();
        window.host().settle();
        QTest::keyClick(keys, Qt::Key_Return);
        rt.runUntilIdle();
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{"com.postwick.mail"}));
    }
    answers.clear();
    {
        // A click selects; Escape cancels.
        viewkitqt::QtWindow window("Applications", {AppChooser::width, 420});
        show(window);
        QWidget* row = widgetLabelled(window.host(), "Keychain Access");
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
        rt.runUntilIdle();
        window.host().settle();
        QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Escape);
        rt.runUntilIdle();
        // The row was selected by the click, yet Escape answers with no app and not with the
        // selection.
        EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt}));
    }
}
