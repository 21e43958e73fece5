// A shared-setup file handed to the app while the first-run setup stands in the main window: the
// setup says it waits, and the take opens on the venue page as the setup ends.

#include "LogiDeskFile.h"
#include "ShellFixture.h"

#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Vennick/VennickController.h"
#include "ViewKit/Query.h"

namespace {

using shell::Shared;
using shelltest::ShellFixture;
namespace q = viewkit::q;

struct FirstRunTake : ShellFixture {
    shell::WebDesk web;
    void SetUp() override {
        completedSetup = false;
        std::string error;
        ASSERT_TRUE(web.start(dir, error)) << error;
        configure();
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(1));
    }
    void TearDown() override { web.stop(); }
    viewkit::TestHost& main() {
        auto& host = mainWindow().host();
        host.settle();
        return host;
    }
};

TEST_F(FirstRunTake, AFileHandedDuringTheSetupWaitsOnItAndOpensWhenTheSetupEnds) {
    ASSERT_NE(Shared::window(), nullptr);
    ASSERT_TRUE(main().exists(q::button("Scan my setup"))) << "the setup's first step";

    Shared::openDocuments({shelltest::writeLogiDeskFile(dir)});
    rt.advance(runtime::seconds(1));
    ASSERT_NE(Shared::vennick().take.get(), nullptr);
    EXPECT_TRUE(main().exists(q::button("Scan my setup"))) << "the setup stays";
    EXPECT_TRUE(main().exists("“Logi desk.norvane-setup” waits: it opens on the " + seams::AppPage::vennick().title() +
                              " page when setup is done."))
        << main().text();

    main().press(q::button("Set up by hand"));
    rt.advance(runtime::seconds(1));
    EXPECT_EQ(Shared::nav().page(), seams::AppPage::vennick());
    EXPECT_TRUE(main().exists(q::button("Fit to my gear"))) << main().text();
}

} // namespace
