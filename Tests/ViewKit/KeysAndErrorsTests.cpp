// Faults of the host: a body that throws keeps the last good tree.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Runtime/Published.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/TestHost.h"
#include "ViewKit/ViewKit.h"

namespace {

using namespace viewkit;

// Checks what a host does when a view's body throws: the last good tree stays, the error is
// reported, and the next good build clears it. One observable integer drives both tests, since the
// page's body throws for a value below zero and shows the value otherwise. The first test runs a
// bare Host with a presenter that does nothing; the second runs a TestHost, where the same error
// comes out of settle as an exception.
class NullPresenter final : public Presenter {
  public:
    PresentationToken presentAlert(AlertRequest, std::function<void(AlertResponse)>) override { return 1; }
    void dismissAlert(PresentationToken) override {}
    void runOpenPanel(OpenPanelRequest, std::function<void(std::optional<std::vector<std::string>>)>) override {}
    void runSavePanel(SavePanelRequest, std::function<void(std::optional<std::string>)>) override {}
    void announce(std::string) override {}
    void openURL(std::string) override {}
    void openMenu(NodeId) override {}
};

class Flaky final : public runtime::ObservableObject {
  public:
    runtime::Published<int> value{this, 1};
};

class FlakyPage final : public View {
  public:
    Environment<Flaky> model{this};
    Element body() const override {
        // Zero still builds, as only values below it throw. The number goes into the message so
        // that a test can find it, for example "negative value -2".
        if (model->value.get() < 0) throw std::runtime_error("negative value " + std::to_string(model->value.get()));
        return VStack({Text("Value " + std::to_string(model->value.get()))});
    }
};

} // namespace

TEST(HostErrors, ABodyThatThrowsKeepsTheLastGoodTreeAndReportsTheError) {
    runtime::TestRuntime rt;
    Flaky model;
    NullPresenter presenter;
    Host host(presenter);
    std::vector<std::string> reported;
    host.setErrorHandler([&](const std::string& m) { reported.push_back(m); });
    host.environmentObject(model);
    host.setRoot(make<FlakyPage>());
    host.rebuild();
    ASSERT_NE(host.root(), nullptr);
    // Kept as an address, so the comparison after the failed build asks for the very same node and
    // not for an equal tree.
    const Node* before = host.root();

    model.value.set(-2); // the next rebuild throws inside body (on the main queue)
    // The set only posts the rebuild, so body throws during this drain; the host hands the error
    // to the handler and nothing escapes.
    EXPECT_NO_THROW(rt.runUntilIdle());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("negative value -2"), std::string::npos) << reported[0];
    EXPECT_EQ(host.root(), before); // the old tree is still shown
    EXPECT_TRUE(host.lastError().has_value());
    EXPECT_EQ(host.failedBuilds(), 1u);

    model.value.set(3); // a good build again clears the error
    rt.runUntilIdle();
    EXPECT_FALSE(host.lastError().has_value());
    std::string shown;
    std::function<void(const Node&)> walk = [&](const Node& n) {
        if (n.kind == Kind::text) shown += n.displayText();
        n.forEachChild(walk);
    };
    walk(*host.root());
    EXPECT_EQ(shown, "Value 3");
}

TEST(HostErrors, TheTestHostNamesTheErrorAndKeepsTheTree) {
    runtime::TestRuntime rt;
    Flaky model;
    TestHost host(rt, make<FlakyPage>());
    host.environmentObject(model);
    EXPECT_TRUE(host.exists("Value 1"));
    model.value.set(-1);
    try {
        host.settle();
        // FAIL leaves the test at once, so the last check is reached only after the error was
        // caught.
        FAIL() << "expected the build error";
    } catch (const ViewKitError& e) {
        EXPECT_NE(std::string(e.what()).find("negative value -1"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(host.exists("Value 1"));
}
