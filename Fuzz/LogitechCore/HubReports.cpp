// The Logitech hub's report handling on any reports: the demo desk's mouse and receiver send
// the hub whatever the input holds, while it scans, diverts and reports presses. Afterwards the
// hub still works (a real press arrives) and, once stopped, has released every press it
// reported.
//
// Input: a byte of diverted controls to ask for, then reports, each a byte choosing the
// interface and a delay, and a length-prefixed report.

#include "FuzzCheck.h"

#include "LogitechCore/LogitechHub.h"
#include "Platform/HID/LogitechDemo.h"
#include "Runtime/TestRuntime.h"

#include <map>

// The harness's own namespace keeps its using-directives to itself (the replay build
// compiles the harnesses together).
namespace fuzzhubreports {

using namespace logitechcore;
using namespace std::chrono_literals;
namespace hid = platform::hid;
namespace demo = platform::hid::demo;

namespace {
constexpr const char* mouseKey = "45108:255"; // the demo mouse: product 0xB034 on Bluetooth
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    runtime::TestRuntime rt;
    auto world = hid::SimulatedHIDService::make();
    auto desk = demo::populate(*world);

    std::map<std::pair<std::string, std::uint16_t>, int> balance;
    {
        LogitechHub hub(world);
        hub.onButton = [&](const std::string& device, std::uint16_t cid, bool down) {
            balance[{device, cid}] += down ? 1 : -1;
        };
        const std::uint8_t wants = in.byte();
        std::set<std::uint16_t> wanted;
        const std::uint16_t candidates[] = {demo::gestureButton,
                                            demo::smartShiftButton,
                                            demo::backButton,
                                            demo::forwardButton,
                                            demo::dpiSwitch,
                                            0x00E0,
                                            0x00C7,
                                            0x0000};
        for (int bit = 0; bit < 8; ++bit)
            if (wants & (1 << bit)) wanted.insert(candidates[bit]);
        hub.setDiverted(wanted);
        hub.start();
        rt.advance(1s);

        const std::uint64_t interfaces[] = {desk.mouse.hidppInterface(), desk.receiver.hidppInterface()};
        int reports = 0;
        while (!in.empty() && reports < 64) {
            const std::uint8_t how = in.byte();
            auto bytes = in.piece();
            world->sendInput(interfaces[how & 1], std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
                             std::chrono::milliseconds((how >> 1) * 50));
            ++reports;
        }
        rt.advance(10500ms); // every report is in, and a whole scan has run since
        fuzz::check(hub.isRunning(), "the hub keeps running");

        if (wanted.contains(demo::smartShiftButton)) {
            // A real press leaves the control held (a forged report may already have said so),
            // and the real release lets it go.
            const std::pair<std::string, std::uint16_t> key{mouseKey, demo::smartShiftButton};
            desk.mouse.device->press(demo::smartShiftButton);
            rt.advance(10ms);
            fuzz::check(balance[key] == 1, "a diverted press is held after the device says so");
            desk.mouse.device->release(demo::smartShiftButton);
            rt.advance(10ms);
            fuzz::check(balance[key] == 0, "a diverted press is let go after the device says so");
        }
        hub.stop();
        rt.advance(5s);
    }
    rt.advance(5s);
    for (const auto& [key, n] : balance)
        fuzz::check(n == 0, "every reported press is released by the time the hub stops", key.first);
    return 0;
}

} // namespace fuzzhubreports
