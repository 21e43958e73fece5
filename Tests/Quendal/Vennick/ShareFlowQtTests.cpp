// The share sheet in a Qt window with real keys and clicks: switches, typing, Return and Escape,
// and snapshots of every step in light and dark (written under the temporary folder, named in
// the output).

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <iostream>

#include "../../QuendalKit/SharedSetup/ExportFixtures.h"
#include "../../ViewKitQt/QtWindowSteps.h"
#include "Quendal/Recipes/CookinIndicator.h"
#include "Quendal/Vennick/ShareFlowView.h"
#include "VennickHarness.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using namespace vennickharness;
using namespace viewkit;
using vennickapp::ShareFlowView;
using vennickapp::ShareSession;
using viewkitqt::QtWindow;
using Step = ShareSession::Step;

// Several checks rest on these values: the name "Evening desk" gives the "12 of 60" count and the
// saved file's name, and "German" is part of the typing language switch's label. The speaker's id
// is also the key of its equalizer profile, so the two must change together.
Recipe flowRecipe() {
    audiocore::AudioSettings a;
    a.eq.dynamics.limiterEnabled = true;
    a.eq.enabled = true;
    a.mic.enabled = true;
    a.eq.profiles["spk-1"] = audiocore::EQProfile::flat();
    clipboardcore::ClipboardSettings clip;
    clip.ignoredBundles.clear();
    auto r = Recipe::make("Evening desk", "house", {exporttest::speaker("spk-1", "Fenn Speakers")},
                          {{"audio", exporttest::sectionOf(a)}, {"clipboard", exporttest::sectionOf(clip)}}, false,
                          Date{500});
    r.inputSourceID = "com.example.layout.German";
    r.inputSourceName = "German";
    return r;
}

struct ShareQt : ::testing::Test {
    // The environment and home hooks capture the fixture and read the harness folder when they are
    // called. They point the data folder and the home at places under it, which keeps a test's
    // files out of the user's own.
    ShareQt() {
        qttest::app();
        services.madeBy = "Norvane 9.9";
        services.supportContact = "help@example.test";
        services.environment = [this] {
            return quendalkit::SharedSetupFiles::Environment{{"QUENDAL_DATA_DIR", (h.dir / "data").string()}};
        };
        services.home = [this] { return h.dir / "home"; };
        h.make();
    }
    Harness h;
    // A test that needs another hook, such as reveal, sets it here before calling open, which
    // hands these services to the session.
    ShareSession::Services services;

    // The session is also set as the controller's current share. Tests tell that a share has ended
    // by sharing() turning null, so a session made without this step would make those checks pass
    // for nothing.
    std::shared_ptr<ShareSession> open(ShareSession::Mode mode) {
        auto s = ShareSession::make(h.controller, flowRecipe(), std::move(mode), std::nullopt, std::nullopt, services);
        h.controller->setSharing(s);
        return s;
    }
    void settle(QtWindow& w) { qttest::settle(h.rt, w, 3); }
    const Node* node(QtWindow& w, const Query& q) { return qttest::nodeIn(w, q); }
    QWidget* widget(QtWindow& w, const Query& q) { return qttest::widgetIn(w, q); }
    // The ASSERT leaves only this helper when the widget is missing. The test itself goes on, so
    // later failures may just follow from this one; clickSwitch and type work the same way.
    void click(QWidget* target) {
        ASSERT_NE(target, nullptr);
        qttest::clickAt(target, target->rect().center());
    }
    // A switch is clicked near its trailing edge, where the switch itself is drawn.
    void clickSwitch(QWidget* target) {
        ASSERT_NE(target, nullptr);
        // A row 300 wide and 28 high is clicked at (290, 14).
        qttest::clickAt(target, QPoint(target->width() - 10, target->height() / 2));
    }
    // Sends to the window's native handle, so the window must have been shown. Unlike type, it
    // does not settle: the caller does that before looking at the outcome.
    void key(QtWindow& w, Qt::Key k) { QTest::keyClick(w.widget()->windowHandle(), k); }
    void type(QtWindow& w, const std::string& label, const std::string& text) {
        QWidget* field = widget(w, q::textField(label));
        ASSERT_NE(field, nullptr) << label;
        // The widget found for a label may be the line edit itself or a wrapper around it, so both
        // are tried.
        auto* edit = qobject_cast<QLineEdit*>(field) ? qobject_cast<QLineEdit*>(field) : field->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << label;
        click(edit);
        // Selecting everything makes the typed text replace the old: "Q" followed by "Quiet.Fox"
        // leaves "Quiet.Fox", not "QQuiet.Fox". It comes after the click, because a click would
        // drop the selection.
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        settle(w);
    }
    void shoot(QtWindow& w, const std::string& name) {
        // The folder is the same on each run, so a new picture replaces the last one of that name.
        const auto dir = std::filesystem::temp_directory_path() / "quendal-share-snapshots";
        std::filesystem::create_directories(dir);
        const auto file = dir / (name + ".png");
        std::string error;
        EXPECT_TRUE(w.renderToPNG(file.string(), &error)) << error;
        std::cout << "snapshot " << file.string() << "\n";
    }
    std::unique_ptr<QtWindow> window(const std::shared_ptr<ShareSession>& s, ColorScheme scheme = ColorScheme::light) {
        auto w = std::make_unique<QtWindow>("Share", Size{ShareFlowView::width, ShareFlowView::height});
        // The view is wrapped the way a shell would do it: a window background behind it and the
        // busy label handed in through the environment. The scheme is applied outermost, so it
        // covers the background too.
        w->host().setRoot(Element(ShareFlowView(s, h.controller))
                              .background(Rectangle().fill(Color(Color::Semantic::windowBackground)))
                              .environment(vennickapp::cookinLabelKey,
                                           vennickapp::CookinLabelBuilder([](std::optional<std::string> detail) {
                                               return Element(recipesapp::CookinLabel(std::move(detail)));
                                           }))
                              .colorScheme(scheme));
        w->show(true);
        settle(*w);
        return w;
    }
    // A file share saved from its describe step, in a window of its own.
    std::pair<std::shared_ptr<ShareSession>, std::unique_ptr<QtWindow>> savedFileShare(ColorScheme scheme) {
        // Sets the describe step and the line directly instead of typing them, then calls saveFile
        // itself, as Return does not press that button. Callers must keep the returned window for
        // as long as they look at it, and check for themselves that the result step was reached.
        auto f = open(ShareSession::Mode::file());
        auto w = window(f, scheme);
        f->step.set(Step::describe);
        f->line.set("Calm evening sound.");
        f->saveFile();
        settle(*w);
        return {f, std::move(w)};
    }
};

TEST_F(ShareQt, SwitchesTypingReturnAndEscape) {
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share")
            return ok(R"({"id":"v-7","state":"held","version":1,"reason":"A word to look at","handle":"quiet.fox"})",
                      2);
        return ok("{}");
    };
    auto s = open(ShareSession::Mode::share());
    auto w = window(s);
    // The clipboard starts off; its switch turns it on with a real click.
    EXPECT_FALSE(s->partsOn.get().contains("clipboard"));
    // Label and role must both match, so a plain text reading "Clipboard" cannot be taken for the
    // switch.
    clickSwitch(widget(*w, q::label("Clipboard") && q::role(Role::toggle)));
    settle(*w);
    EXPECT_TRUE(s->partsOn.get().contains("clipboard"));
    EXPECT_NE(node(*w, q::text("MADE FOR")), nullptr);
    key(*w, Qt::Key_Return); // "Next"
    settle(*w);
    ASSERT_EQ(s->step.get(), Step::describe);

    type(*w, "One line", "Calm evening sound.");
    // One character is under the minimum of 3, so the rule has to appear while typing.
    type(*w, "Your handle", "Q");
    EXPECT_NE(node(*w, q::text("A handle has 3 to 20 characters.")), nullptr);
    type(*w, "Your handle", "Quiet.Fox");
    // The field keeps the capitals as typed; the request checked further down carries "quiet.fox",
    // so the lowering happens on the way out and not in the field.
    EXPECT_EQ(s->handleText.get(), "Quiet.Fox");
    EXPECT_NE(node(*w, q::text("12 of 60")), nullptr); // "Evening desk"
    key(*w, Qt::Key_Return);                           // "Share"
    settle(*w);
    // Settling does not move the harness's clock, so the sending step holds still here and its
    // busy label can be checked. The advance of 3 below is what lets the answer come through.
    EXPECT_EQ(s->step.get(), Step::sending);
    // The recipe pages' busy label the shell hands in, not a spinner.
    EXPECT_NE(node(*w, q::label(recipesapp::CookinLabel::spokenLabel("The shelf is looking at it"))), nullptr);
    EXPECT_EQ(node(*w, q::role(Role::progressIndicator)), nullptr);
    h.advance(3);
    settle(*w);
    ASSERT_EQ(s->step.get(), Step::result);
    EXPECT_NE(node(*w, q::text("Sent for a check")), nullptr);
    // The reason in the venue's reply is placed inside the sentence, and the full stop is added to
    // it.
    EXPECT_NE(node(*w, q::text("We’ll look at it soon. Reason: A word to look at.")), nullptr);
    EXPECT_NE(node(*w, q::button("See the private preview")), nullptr);
    const auto sent = h.venue->to("api/shelf/share");
    // Return was pressed on two steps, yet only one share may go out. The check also guards the
    // index on the next line.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].body->find(R"("handle":"quiet.fox")"), std::string::npos);
    click(widget(*w, q::button("Done")));
    settle(*w);
    EXPECT_EQ(h.controller->sharing(), nullptr);

    // Escape on the first step cancels the share.
    auto again = open(ShareSession::Mode::share());
    auto w2 = window(again);
    // The first window still exists at this point, so the key is sent to the second one's own
    // handle.
    key(*w2, Qt::Key_Escape);
    settle(*w2);
    EXPECT_EQ(h.controller->sharing(), nullptr);
}

TEST_F(ShareQt, ReturnNeverSavesAFileAndTheTypingLanguageSwitch) {
    auto s = open(ShareSession::Mode::file());
    auto w = window(s);
    QWidget* language = widget(*w, q::toggle("Include typing language · German"));
    ASSERT_NE(language, nullptr);
    clickSwitch(language);
    settle(*w);
    EXPECT_FALSE(s->includeTypingLanguage.get());
    // With the switch off, the page must show the typing language as a bulleted line.
    EXPECT_NE(node(*w, q::text("• Typing language")), nullptr);
    key(*w, Qt::Key_Return);
    settle(*w);
    ASSERT_EQ(s->step.get(), Step::describe);
    // A file share asks for no handle, so the describe step must not show that field.
    EXPECT_EQ(node(*w, q::text("Your handle")), nullptr);
    type(*w, "One line", "Calm evening sound.");
    key(*w, Qt::Key_Return);
    settle(*w);
    // The line has been filled in, so an unfinished form cannot be why Return does nothing.
    // Checking savedFile as well catches a save that left the step unchanged.
    EXPECT_EQ(s->step.get(), Step::describe) << "Return does not press Save the file";
    EXPECT_FALSE(s->savedFile.get());
    click(widget(*w, q::button("Save the file")));
    settle(*w);
    ASSERT_EQ(s->step.get(), Step::result);
    // The file is named after the recipe, with the setup extension added.
    EXPECT_NE(node(*w, q::text("Evening desk.norvane-setup")), nullptr);
}

// The result steps' "Done" is their default: Return ends the share, for a saved file and for
// an outcome from the shelf.
TEST_F(ShareQt, ReturnPressesDoneOnTheResultSteps) {
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return ok(R"({"id":"v-9","state":"public","version":1,"handle":"quiet.fox"})");
        return ok("{}");
    };
    // The binding keeps the window alive until the test ends, though the share in it is over after
    // Return.
    auto [f, w] = savedFileShare(ColorScheme::light);
    ASSERT_EQ(f->step.get(), Step::result);
    key(*w, Qt::Key_Return);
    settle(*w);
    EXPECT_EQ(h.controller->sharing(), nullptr) << "Return on \"File saved\"";

    auto s = open(ShareSession::Mode::share());
    auto w2 = window(s);
    key(*w2, Qt::Key_Return); // "Next"
    settle(*w2);
    type(*w2, "One line", "Calm evening sound.");
    type(*w2, "Your handle", "Quiet.Fox");
    key(*w2, Qt::Key_Return); // "Share"
    // No settle is needed between Return and this, because the sending step is not looked at here;
    // moving the clock on carries the share to its result.
    h.advance(3);
    settle(*w2);
    ASSERT_EQ(s->step.get(), Step::result);
    key(*w2, Qt::Key_Return);
    settle(*w2);
    EXPECT_EQ(h.controller->sharing(), nullptr) << "Return on the shelf's answer";
}

// "Show in Finder" by a real click: when nothing shows the file, the file card says so with its
// folder; when the file manager shows it, nothing more is said.
TEST_F(ShareQt, ShowInFinderThatNothingAnswersSaysWhereTheFileIs) {
    std::vector<std::filesystem::path> asked;
    bool shows = false;
    // The hook answers within the click itself, using the value shows has at that moment. Both
    // locals are captured by reference, so the test can change the outcome between clicks without
    // opening a new share.
    services.reveal = [&](const std::filesystem::path& file, std::function<void(bool)> answered) {
        asked.push_back(file);
        answered(shows);
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string look = scheme == ColorScheme::dark ? "dark" : "light";
        // The round before left this true, so it is reset before the next scheme starts.
        shows = false;
        auto [f, w] = savedFileShare(scheme);
        ASSERT_TRUE(f->savedFile.get());
        // The sentence names the folder, not the file: for a file saved in /tmp/x it ends with
        // "/tmp/x.".
        const std::string said =
            std::string(ShareSession::notRevealed) + f->savedFile.get()->parent_path().string() + ".";
        // Its absence before the click shows that the click is what brings the sentence up.
        EXPECT_EQ(node(*w, q::text(said)), nullptr);
        click(widget(*w, q::button("Show in Finder")));
        settle(*w);
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(asked.back(), *f->savedFile.get());
        EXPECT_NE(node(*w, q::text(said)), nullptr) << "said where the file is";
        shoot(*w, "share-file-not-revealed-" + look);
        // Shown by the file manager the next time: the sentence goes.
        shows = true;
        click(widget(*w, q::button("Show in Finder")));
        settle(*w);
        EXPECT_EQ(node(*w, q::text(said)), nullptr);
    }
}

TEST_F(ShareQt, SnapshotsOfEveryStep) {
    h.venue->answer = [](const ShelfRequest& r) {
        if (r.path == "api/shelf/share") return ok(R"({"id":"v-8","state":"public","version":1,"handle":"quiet.fox"})");
        return ok("{}");
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        const std::string look = scheme == ColorScheme::dark ? "dark" : "light";
        auto s = open(ShareSession::Mode::share());
        auto w = window(s, scheme);
        shoot(*w, "share-goes-" + look);
        // The steps are set on the session directly, so the pictures do not depend on keys or
        // typing. The busy message is put in by hand to get it into the describe picture.
        s->step.set(Step::describe);
        s->line.set("Calm evening sound.");
        s->handleText.set("quiet.fox");
        s->message.set("The shelf is busy. Try again in a minute.");
        settle(*w);
        shoot(*w, "share-describe-" + look);
        s->step.set(Step::sending);
        settle(*w);
        shoot(*w, "share-sending-" + look);
        s->step.set(Step::describe);
        s->message.set(std::nullopt);
        // The earlier sending step was only set for its picture; this is the real send. It starts
        // from the describe step with the message cleared, and h.run returns its outcome, so the
        // result picture shows what the venue's reply led to.
        ASSERT_TRUE(h.run(s->send()).has_value());
        settle(*w);
        shoot(*w, "share-result-" + look);

        auto [f, fw] = savedFileShare(scheme);
        shoot(*fw, "share-file-" + look);

        // The handle is remembered before the session is opened, so the closed page is pictured
        // for someone who already has one.
        h.controller->rememberHandle("quiet.fox");
        auto closed = open(ShareSession::Mode::share());
        // The reason and the result step are both set by hand, so this page needs no refusal from
        // the venue. The text check makes sure the reason is on the page before the picture is
        // taken.
        closed->closedReason.set("Too many people flagged what you shared");
        closed->step.set(Step::result);
        auto cw = window(closed, scheme);
        EXPECT_NE(node(*cw, q::text("Too many people flagged what you shared")), nullptr);
        shoot(*cw, "share-closed-" + look);
    }
}

} // namespace
