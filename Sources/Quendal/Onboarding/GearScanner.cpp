/*
 * Gathers the Mac's model, system version, screens, audio devices and Logitech names into one scan
 * result. The work is split in two: one function copies what the shell's models currently hold
 * into a plain input struct, and the other turns that struct into the result, so the rules for
 * filtering and naming depend only on the inputs. Logitech discovery is passed in as a function
 * because it runs only when no device name is known.
 */
#include "Quendal/Onboarding/GearScanner.h"

#include "AudioCore/AudioTransport.h"
#include "LogitechCore/LogitechDiscovery.h"
#include "Platform/Displays/DisplayServiceC.h"
#include "Platform/System/SystemControl.h"
#include "Platform/System/SystemInfo.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Input/InputController.h"
#include "Support/Required.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace onboarding {

using quendalkit::GearScan;

std::string GearScanner::model(const platform::system::SystemInfo& system) {
    std::size_t size = 0;
    // Called twice: without a buffer it only reports the size needed, and the second call below
    // fills a buffer of that size.
    platform::system::controlByName(system, "hw.model", nullptr, &size);
    if (size == 0) return "Mac";
    std::vector<char> buffer(size, '\0');
    platform::system::controlByName(system, "hw.model", buffer.data(), &size);
    // The reported size counts the closing NUL, so the string is cut at the first one: "Mac14,2"
    // comes back as 8 bytes and yields 7 characters.
    return std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
}

std::vector<std::string> GearScanner::discoveredLogitechNames(platform::hid::HIDService& hid) {
    std::vector<std::string> names;
    for (const auto& channel : logitechcore::LogitechDiscovery::channels(hid)) names.push_back(channel->info().product);
    return names; // the channels were never opened and go with the list
}

GearScan GearScanner::scan(const Inputs& in) {
    support::requireService(in.system, "GearScanner", "system");
    support::requireService(in.discoverLogitech, "GearScanner", "Logitech discovery");
    GearScan out;
    const auto& system = *in.system;
    const auto os = system.describe().osVersion;
    // Only major and minor are kept: 14 and 5 give "14.5".
    out.mac = {model(system), true, std::to_string(os.major) + "." + std::to_string(os.minor)};

    for (const auto& d : in.displays) {
        GearScan::Screen s;
        s.name = d.identity.productName;
        if (d.isBuiltIn && s.name == "Unknown Display") s.name = "MacBook display";
        if (in.pixelSize) {
            std::tie(s.width, s.height) = in.pixelSize(d.displayID);
        } else {
            s.width = static_cast<std::int64_t>(ds_display_pixels_wide(d.displayID));
            s.height = static_cast<std::int64_t>(ds_display_pixels_high(d.displayID));
        }
        s.builtIn = d.isBuiltIn;
        // A built-in screen gets no verdict here. For the others a recorded reach of responds or
        // silent decides first, even over a missing endpoint; without either, a missing endpoint
        // means false, and a screen that has one keeps the field's initial value, as nothing is
        // known yet.
        if (!d.isBuiltIn) {
            const auto it = in.reach.find(d.uuid);
            if (it != in.reach.end() && it->second == Reach::responds) s.answers = true;
            else if (it != in.reach.end() && it->second == Reach::silent) s.answers = false;
            else if (!d.hasEndpoint) s.answers = false;
        }
        out.screens.push_back(std::move(s));
    }

    for (const auto& a : in.audio) {
        if (a.isQuendalInternal()) continue;
        if (a.transport == audiocore::AudioTransport::virtualDevice ||
            a.transport == audiocore::AudioTransport::aggregate)
            continue;
        out.audio.push_back(
            {a.uid, a.name, std::string(audiocore::rawValue(a.transport)), a.hasInput(), a.hasOutput()});
    }

    // Known names keep the controller's order and any duplicates, so two mice of the same model
    // are listed twice.
    for (const auto& name : in.logitechNames) out.logitech.push_back(support::unicode::trimmedSpacesAndTabs(name));
    if (out.logitech.empty()) {
        const auto found = in.discoverLogitech();
        std::set<std::string> names;
        // Discovered names go through a set, which drops repeats and sorts them: "MX Master", "",
        // "MX Keys", "MX Master" become "MX Keys", "MX Master".
        for (const auto& n : found)
            if (!n.empty()) names.insert(n);
        out.logitech.assign(names.begin(), names.end());
    }
    return out;
}

GearScan GearScanner::current(const MacServices& mac, const OnboardingShell& shell) {
    support::requireService(mac.system, "GearScanner", "system");
    support::requireService(mac.hid, "GearScanner", "HID service");
    support::requireService(shell.model, "GearScanner", "display model");
    support::requireService(shell.audio, "GearScanner", "audio model");
    support::requireService(shell.input, "GearScanner", "input controller");
    Inputs in;
    // Borrowed, not owned: the pointer is used only during the scan below, while the caller's
    // services still hold the object.
    in.system = mac.system.get();
    auto& display = shell.model();
    // Without a registry the display list stays empty and the scan reports no screens.
    if (display.registry()) in.displays = display.registry()->displays.get();
    in.reach = display.reach.get();
    in.audio = shell.audio().devices.get();
    for (const auto& d : shell.input().logiDevices.get()) in.logitechNames.push_back(d.name);
    in.discoverLogitech = [hid = mac.hid] { return discoveredLogitechNames(*hid); };
    return scan(in);
}

} // namespace onboarding
