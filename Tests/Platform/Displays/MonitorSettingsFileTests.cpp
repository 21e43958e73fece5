// The monitors keep their settings on the simulated Mac's disk: a fresh desk over the same file
// (the next run of the app) finds them as the last one left them, and a file that cannot be
// read is set aside.
#include "Platform/Displays/DemoDesk.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Runtime/TestRuntime.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace platform::displays;

// A Set VCP Feature request as the host sends it on the bus, checksum included.
std::vector<std::uint8_t> setFeatureRequest(std::uint8_t code, std::uint16_t value) {
    std::vector<std::uint8_t> b{0x84, 0x03, code, static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value)};
    std::uint8_t sum = 0x6E ^ 0x51;
    for (auto x : b) sum ^= x;
    b.push_back(sum);
    return b;
}

void setOverDDC(SimulatedMonitor& m, std::uint8_t code, std::uint16_t value) {
    auto bytes = setFeatureRequest(code, value);
    ASSERT_EQ(m.i2cWrite(0x37, 0x51, bytes.data(), static_cast<std::uint32_t>(bytes.size())), 0);
}

std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct KeptSettings : ::testing::Test {
    runtime::TestRuntime rt;
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("quendal-monitor-settings-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::path file = folder / "monitors.json";

    KeptSettings() {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    ~KeptSettings() override { std::filesystem::remove_all(folder); }

    // The demo desk as a run of the app makes it, over the file.
    std::shared_ptr<SimulatedDisplays> desk() {
        auto d = demo::makeDesk();
        d->keepSettingsIn(file);
        return d;
    }
    static std::optional<std::uint16_t> value(const std::shared_ptr<SimulatedDisplays>& d, std::uint8_t code) {
        auto m = d->monitor(demo::externalID);
        return m ? m->value(code) : std::nullopt;
    }
};

// Brightness and a gain set over DDC/CI, a maker's code changed in the monitor's own menu: the
// next desk finds all three, and its other settings as they came from the factory.
TEST_F(KeptSettings, ChangesOverTheBusAndFromTheMenuOutlastTheDesk) {
    {
        auto d = desk();
        auto m = d->monitor(demo::externalID);
        ASSERT_NE(m, nullptr);
        setOverDDC(*m, 0x10, 43);
        setOverDDC(*m, 0x16, 88);
        m->osdSet(0xE2, 12);
        ASSERT_EQ(m->value(0x10), std::optional<std::uint16_t>(43));
    }
    auto d = desk();
    EXPECT_EQ(value(d, 0x10), std::optional<std::uint16_t>(43));
    EXPECT_EQ(value(d, 0x16), std::optional<std::uint16_t>(88));
    EXPECT_EQ(value(d, 0xE2), std::optional<std::uint16_t>(12));
    EXPECT_EQ(value(d, 0x12), std::optional<std::uint16_t>(75)) << "untouched: the factory's";

    // Unplugged and plugged in again within a run, it has them too, and later changes go on.
    ASSERT_TRUE(d->disconnect(demo::externalID));
    d->connect(demo::externalDisplay());
    EXPECT_EQ(value(d, 0x10), std::optional<std::uint16_t>(43));
    setOverDDC(*d->monitor(demo::externalID), 0x10, 61);
    EXPECT_EQ(value(desk(), 0x10), std::optional<std::uint16_t>(61));
}

// A desk that never kept its settings starts from the factory's, whatever an earlier one did.
TEST_F(KeptSettings, WithoutAFileEachDeskStartsFromTheFactory) {
    {
        auto d = demo::makeDesk();
        setOverDDC(*d->monitor(demo::externalID), 0x10, 43);
    }
    EXPECT_EQ(value(demo::makeDesk(), 0x10), std::optional<std::uint16_t>(70));
    EXPECT_FALSE(std::filesystem::exists(file));
}

// What the file says is taken only as far as the monitor allows: a value above the code's
// maximum stops at it, and codes the monitor reports read-only or does not have are passed over.
TEST_F(KeptSettings, KeptValuesStayWithinWhatTheMonitorHas) {
    const std::string uuid(demo::externalUUID);
    std::ofstream(file) << R"({"monitors": [{"display": ")" + uuid + R"(", "settings": [)"
                        << R"({"code": 16, "value": 900}, {"code": 201, "value": 7}, {"code": 51, "value": 4},)"
                        << R"({"code": 18, "value": 30}]},)"
                        << R"({"display": "another monitor", "settings": [{"code": 16, "value": 5}]}]})";
    auto d = desk();
    EXPECT_EQ(value(d, 0x10), std::optional<std::uint16_t>(100));
    EXPECT_EQ(value(d, 0xC9), std::optional<std::uint16_t>(258)) << "firmware level is read-only";
    EXPECT_EQ(value(d, 0x33), std::nullopt);
    EXPECT_EQ(value(d, 0x12), std::optional<std::uint16_t>(30));
    // The other monitor's settings stay in the file when this one's change.
    setOverDDC(*d->monitor(demo::externalID), 0x12, 31);
    EXPECT_NE(contents(file).find("another monitor"), std::string::npos) << contents(file);
}

// A file that cannot be read goes aside; the monitors start from the factory, and the next
// change writes a new file beside the old one.
TEST_F(KeptSettings, AnUnreadableFileIsSetAside) {
    const std::string uuid(demo::externalUUID);
    const std::vector<std::string> unreadable{
        "not JSON",
        R"({"displays": []})",
        R"({"monitors": [{"display": ")" + uuid + R"(", "settings": [{"code": 16, "value": "high"}]}]})",
        R"({"monitors": [{"display": ")" + uuid + R"(", "settings": [{"code": 16, "value": 70000}]}]})",
        R"({"monitors": [{"display": ")" + uuid + R"(", "settings": [{"code": 300, "value": 4}]}]})",
    };
    for (const auto& text : unreadable) {
        SCOPED_TRACE(text);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::ofstream(file) << text;
        auto d = desk();
        EXPECT_EQ(value(d, 0x10), std::optional<std::uint16_t>(70));
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(contents(folder / "monitors.json.bad"), text) << "kept as it was";
        setOverDDC(*d->monitor(demo::externalID), 0x10, 52);
        EXPECT_EQ(value(desk(), 0x10), std::optional<std::uint16_t>(52));
        EXPECT_EQ(contents(folder / "monitors.json.bad"), text);
    }
}

} // namespace
