// The keep-count question as a sheet in a real Qt window: Return answers "Yes, count mine",
// Escape chooses its cancel, "No thanks", as a click on it does; either answer
// lets the take go on with its counted flag. Pictures in light and dark go to
// QUENDAL_VENNICK_SNAPSHOTS when it is set.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "../../QuendalKit/SharedSetup/SetupTrees.h"
#include "../../ViewKitQt/QtTestApp.h"
#include "Quendal/Vennick/CountSheet.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "VennickHarness.h"
#include "ViewKit/Query.h"
#include "ViewKit/ViewKit.h"
#include "ViewKitQt/QtHost.h"
#include "ViewKitQt/QtWindow.h"

namespace {

using namespace vennickharness;
using vennickapp::CountSheet;
using vennickapp::TakeSession;
using viewkitqt::QtWindow;
namespace q = viewkit::q;

// Shows the question while the session asks it, as the take flow does.
class CountHost final : public viewkit::View {
  public:
    // The observed member is built with this view as well as the session, which ties the session's
    // changes to this body.
    explicit CountHost(std::shared_ptr<TakeSession> session) : s(this, std::move(session)) {}
    viewkit::Observed<TakeSession> s;
    // Both closures below hold their own strong pointer to the session, so neither leans on this
    // view staying where it is.
    viewkit::Element body() const override {
        std::shared_ptr<TakeSession> session = s->shared_from_this();
        // The setter does nothing, so the sheet cannot put itself away by writing false. It goes
        // only once the session clears askCount, which is why an empty window list in the tests
        // means the answer reached the session.
        viewkit::Binding<bool> asking([session] { return session->askCount.get(); }, [](bool) {});
        return viewkit::Text("Review").frame(600, 400).sheet(asking,
                                                             [session] { return viewkit::make<CountSheet>(session); });
    }
};

// Work in one loop can feed the next: a runtime task changes state, the host lays it out, Qt
// delivers the events. Three rounds let that pass through, and the fixed count means the helper
// ends even if something keeps posting work.
void settle(runtime::TestRuntime& rt, QtWindow& w) {
    for (int i = 0; i < 3; ++i) {
        rt.runUntilIdle();
        w.host().settle();
        QApplication::processEvents();
    }
}

// The key goes to the last presentation window, or to the main window when no sheet is up. It
// settles afterwards, so callers can check results at once.
void key(runtime::TestRuntime& rt, QtWindow& w, Qt::Key k) {
    auto windows = w.host().presentationWindows();
    QWidget* front = windows.empty() ? w.widget() : windows.back();
    QTest::keyClick(front->windowHandle(), k);
    settle(rt, w);
}

// Looks through the presentations only, so the review under the sheet cannot match. A node without
// a widget, or with a hidden one, is passed over for the next presentation; null means nothing was
// found.
QWidget* shownWidget(QtWindow& w, const viewkit::Query& query) {
    for (const viewkit::Node* p : w.host().host().presentations())
        if (const viewkit::Node* n = qttest::findNode(*p, query))
            if (QWidget* widget = w.host().widgetFor(n->id); widget && widget->isVisibleTo(widget->window()))
                return widget;
    return nullptr;
}

struct CountSheetFixture : ::testing::Test {
    Harness h;
    void SetUp() override {
        qttest::app();
        // The reply says "counted":false whatever was answered, so the tests judge the request
        // that was sent and not this reply.
        h.venue->answer = [](const ShelfRequest& r) {
            return r.path == "api/shelf/take" ? ok(R"({"again":false,"counted":false})") : ok("{}");
        };
        h.make();
    }
    std::shared_ptr<TakeSession> asking() {
        auto setup = SharedSetup::fromJSON(soundSetup());
        auto s = std::make_shared<TakeSession>(h.controller, takeOf("v-1", std::nullopt), ShelfNotice{});
        s->setup.set(*setup);
        s->prepare(ReceiverEnvironment{});
        h.controller->take.set(s);
        s->requestApply();
        // An ASSERT cannot be used in a function that returns a value, so a failure here is
        // recorded and the test still goes on.
        EXPECT_TRUE(s->askCount.get());
        return s;
    }
    // The sheet over its review in a shown window.
    void showSheet(QtWindow& window, const std::shared_ptr<TakeSession>& s) {
        window.host().setRoot(viewkit::make<CountHost>(s));
        window.show(true);
        settle(h.rt, window);
    }
    // The answer is stored and the take is sent, counted or not as answered.
    void expectTakeSent(CountChoice answer) {
        EXPECT_EQ(h.controller->state.get().count, answer);
        h.advance(2);
        // Exactly one request rules out a double send and makes the index below valid. The flag is
        // then matched as raw text, so a space after the colon would fail it.
        ASSERT_EQ(h.venue->to("api/shelf/take").size(), 1u);
        EXPECT_NE(h.venue->to("api/shelf/take")[0].body->find(answer == CountChoice::yes ? R"("counted":true)"
                                                                                         : R"("counted":false)"),
                  std::string::npos);
    }
};

TEST_F(CountSheetFixture, ReturnAnswersYes) {
    auto s = asking();
    QtWindow window("Take", {600, 400});
    showSheet(window, s);
    // Without a sheet window, key() would send Return to the main window instead.
    ASSERT_EQ(window.host().presentationWindows().size(), 1u);
    ASSERT_NE(shownWidget(window, q::text(std::string(quendalkit::VennickWords::countQuestionTitle))), nullptr);

    // Nothing is clicked or focused first, so Return has to find the sheet's default by itself.
    key(h.rt, window, Qt::Key_Return);
    EXPECT_FALSE(s->askCount.get());
    EXPECT_TRUE(window.host().presentationWindows().empty());
    EXPECT_EQ(h.onDisk().count, CountChoice::yes);
    expectTakeSent(CountChoice::yes);
    window.hide();
}

// Escape chooses the sheet's cancel, "No thanks", as it does in every other question: the answer
// is stored and the take goes on uncounted.
TEST_F(CountSheetFixture, EscapeChoosesNoThanks) {
    auto s = asking();
    QtWindow window("Take", {600, 400});
    showSheet(window, s);
    ASSERT_EQ(window.host().presentationWindows().size(), 1u);

    key(h.rt, window, Qt::Key_Escape);
    EXPECT_FALSE(s->askCount.get());
    EXPECT_TRUE(window.host().presentationWindows().empty());
    EXPECT_EQ(h.onDisk().count, CountChoice::no);
    expectTakeSent(CountChoice::no);
    window.hide();
}

TEST_F(CountSheetFixture, NoThanksIsClickedWithTheMouse) {
    auto s = asking();
    QtWindow window("Take", {600, 400});
    showSheet(window, s);
    QWidget* button = shownWidget(window, q::button("No thanks"));
    ASSERT_NE(button, nullptr);
    QWidget* top = button->window();
    // The event goes to the native window, so the centre must be in that window's coordinates. An
    // 80 by 24 button at (100, 200) has its centre at (39, 11) and is clicked at (139, 211).
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, button->mapTo(top, button->rect().center()));
    settle(h.rt, window);
    EXPECT_FALSE(s->askCount.get());
    expectTakeSent(CountChoice::no);
    window.hide();
}

TEST_F(CountSheetFixture, PicturesInLightAndDark) {
    const char* dir = std::getenv("QUENDAL_VENNICK_SNAPSHOTS");
    if (!dir || !*dir) GTEST_SKIP() << "QUENDAL_VENNICK_SNAPSHOTS is not set";
    // One session serves both pictures, since nothing here answers the question.
    auto s = asking();
    for (auto scheme : {viewkit::ColorScheme::light, viewkit::ColorScheme::dark}) {
        QtWindow window("Count", {CountSheet::width, 260});
        window.setColorScheme(scheme);
        window.host().setRoot(viewkit::make<CountSheet>(s));
        window.show(false);
        settle(h.rt, window);
        // The 260 above is only a starting height. The ideal height is rounded up, so 243.2 gives
        // 244 and the last row is not cut; the settle after it lays the sheet out at that size.
        window.resize({CountSheet::width, std::ceil(window.host().idealSize(CountSheet::width).height)});
        settle(h.rt, window);
        const std::string name = scheme == viewkit::ColorScheme::light ? "count-light.png" : "count-dark.png";
        EXPECT_TRUE(window.renderToPNG((std::filesystem::path(dir) / name).string()));
        window.hide();
    }
}

} // namespace
