/*
 * Builds the Mac and LAN sides of adding a TV on the demo desk. The factory stored by
 * installSheetServices pulls the pieces together when it is called: it fills in the run's LAN and
 * name table if they are not there yet, has mac() prepare the simulated disk, then hands both to
 * AddTVServices. The LAN and the table live in the run's DemoMac, so later calls share them.
 */
#include "Quendal/Shell/TVDesk.h"

#include <cstdlib>

#include "Platform/Network/LANNames.h"
#include "Platform/Network/ServiceBrowser.h"
#include "Platform/Network/SimulatedTV.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/Wiring/SharedState.h"
#include "Quendal/TV/AddTVView.h"
#include "Quendal/TV/TVPlatformTools.h"
#include "QuendalKit/Vennick/ServiceAddress.h"

namespace shell {

namespace fs = std::filesystem;

bool TVDesk::signing(const fs::path& macRoot, platform::security::CodeSigningFiles& files, std::string& error) {
    // The right-hand path must stay relative: with a leading slash, operator/ would drop macRoot
    // and name the host's own folder.
    return platform::security::ensureCodeSigning(macRoot / "Library/Security/Code Signing", files, error);
}

fs::path TVDesk::adbTool() { return QUENDAL_ADB_TOOL; }

std::shared_ptr<platform::network::LocalNetwork>
TVDesk::lan(const std::shared_ptr<platform::network::SimulatedTV>& tv) {
    auto network = platform::network::LocalNetwork::make();
    if (tv) {
        const auto state = tv->state();
        network->announce({{state.name, serviceType, "local."},
                           {"en0"},
                           {platform::network::LocalNetwork::recordIPv4(state.lanAddress)},
                           state.hostName,
                           true});
    }
    return network;
}

std::shared_ptr<const platform::network::LANNames>
TVDesk::names(const std::shared_ptr<platform::network::SimulatedTV>& tv) {
    std::vector<platform::network::LANNames::Host> hosts;
    // Without a TV the table is still made, just empty, so callers get a non-null pointer either
    // way.
    if (tv) {
        const auto state = tv->state();
        hosts.push_back({state.address, {state.hostName, state.lanAddress}});
    }
    return std::make_shared<const platform::network::LANNames>(std::move(hosts));
}

fs::path TVDesk::namesFile(const fs::path& macRoot) { return macRoot / "private/var/run/lan-names"; }

tv::TVToolsMac TVDesk::mac(const fs::path& macRoot, const fs::path& dataDirectory,
                           std::shared_ptr<const platform::network::LANNames> names) {
    tv::TVToolsMac mac;
    mac.root = macRoot;
    // HOME repeats mac.home below; change the two together.
    mac.environment = {{"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"}, {"HOME", "/Users/desk"}};
    mac.home = "/Users/desk";
    mac.toolsHost = seams::AppInfo::toolsHost;
    mac.dataFolder = dataDirectory;
    platform::security::CodeSigningFiles files;
    if (std::string error; signing(macRoot, files, error)) mac.signingRoot = files.root;
    std::error_code ec;
    const fs::path ditto = mac.onMac(tv::TVPlatformTools::ditto);
    fs::create_directories(ditto.parent_path(), ec);
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // present and is left as it is.
    if (!fs::exists(fs::symlink_status(ditto, ec))) fs::create_symlink(QUENDAL_DITTO_TOOL, ditto, ec);
    // The table is written before the move below empties `names`; lanFile is set only if the write
    // succeeds.
    if (names && names->write(namesFile(macRoot))) mac.lanFile = namesFile(macRoot);
    mac.lan = std::move(names);
    return mac;
}

void TVDesk::installSheetServices(Run& run) {
    auto* s = run.live();
    if (!s) return;
    // The factory holds `run` by reference and is kept in that run's own state, so it must not be
    // called after the run is gone.
    s->addTVSheets = std::make_shared<tv::AddTVSheets>([&run] {
        DemoMac& world = run.demoMac();
        if (!world.lan) world.lan = lan(world.tv);
        if (!world.lanNames) world.lanNames = names(world.tv);
        const std::string service =
            quendalkit::ServiceAddress::configuredText(run.environment().serviceURL, seams::AppInfo::serviceURL);
        auto onThisMac = mac(world.root, run.dataDirectory(), world.lanNames);
        onThisMac.session = world.session;
        return tv::AddTVServices::onMac(onThisMac, world.lan, service);
    });
}

} // namespace shell
