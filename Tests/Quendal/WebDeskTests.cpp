/*
 * Starts a WebDesk on a temporary data folder and reads its shelf twice over HTTPS: through the
 * app's client on the shared session, then through curl using only the port and CA path from
 * web.json. Both answers must hold as many items as demoShelf. The shared session must exist while
 * the desk runs and be gone after stop, and the process must end with the thread count it began
 * with.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <future>

#include "Platform/Network/URLSession.h"
#include "Quendal/Shell/WebDesk.h"
#include "QuendalKit/Vennick/ShelfClient.h"
#include "QuendalKit/Vennick/URLSessionShelfTransport.h"
#include "Runtime/Runtime.h"
#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/DemoShelf.h"
#include "Support/Files.h"

namespace {

namespace fs = std::filesystem;

// Linux lists one entry per live thread of the process in this directory.
std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Captures standard output only. A failed popen also gives an empty string, and the exit status is
// dropped, so callers judge by the text.
std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

TEST(WebDeskTest, StartsTheWebWithTheVenueServesTheSeededShelfAndLeavesNoThreadAtStop) {
    const fs::path data = fs::temp_directory_path() / ("quendal-webdesk-" + std::to_string(::getpid()));
    fs::remove_all(data);
    auto queue = runtime::RealRuntime::process().makeSerialQueue("gg.varn.quendal.test.webdesk");
    // Runs the queue once before counting, so a thread it starts on first use is already in the
    // baseline.
    queue->post([] {});
    runtime::runOnQueueAndWait(*queue, [] {});
    const std::size_t before = threadCount();
    {
        shell::WebDesk desk;
        std::string error;
        ASSERT_TRUE(desk.start(data, error)) << error;
        ASSERT_TRUE(platform::network::sharedSession());
        simweb::Web& web = *desk.web();
        auto json = support::parseJSON(*support::files::read(data / "Simulated Web" / "web.json"));
        ASSERT_TRUE(json);
        EXPECT_EQ((*json)["port"]->integer(), web.port());

        // The app's client, over the shared session.
        quendalkit::ShelfClient client(std::make_shared<quendalkit::URLSessionShelfTransport>(
            *quendalkit::ServiceAddress::parse("https://norvane.test/"), 10, platform::network::sharedSession()));
        std::promise<std::expected<quendalkit::ShelfPage, std::exception_ptr>> promise;
        runtime::spawn(*queue, client.list(quendalkit::ShelfTab::popular),
                       [&](auto r) { promise.set_value(std::move(r)); });
        // Blocks until the callback has run; the callback holds promise by reference.
        auto page = promise.get_future().get();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->items.size(), simweb::venue::demoShelf().items.size());
        EXPECT_EQ(page->items.front().title, "Evening desk");

        // And curl, told only what web.json says.
        if (!commandOutput("command -v curl").empty()) {
            const std::string ca = *(*json)["ca"]->string();
            // Connects to loopback on the web's port, while the certificate check and Host header
            // still use norvane.test.
            const std::string out = commandOutput(
                "curl -sS --cacert '" + ca + "' --connect-to norvane.test:443:127.0.0.1:" + std::to_string(web.port()) +
                " 'https://norvane.test/api/shelf?tab=new'");
            auto shelf = support::parseJSON(out);
            ASSERT_TRUE(shelf) << out;
            EXPECT_EQ((*shelf)["items"]->array()->size(), simweb::venue::demoShelf().items.size());
        }
        desk.stop();
        EXPECT_FALSE(platform::network::sharedSession());
    }
    EXPECT_EQ(threadCount(), before);
    fs::remove_all(data);
}

} // namespace
