// The display model over the demo desk's displays and cameras, and the folder of its files.
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Platform/Camera/SimulatedCamera.h"
#include "Platform/Displays/SimulatedDisplays.h"
#include "Quendal/Display/AppModel.h"
#include "Quendal/Display/QtDisplayWindows.h"
#include "QuendalKit/OutsideWrites.h"

namespace shell {

// True when the folder was named either in the setup or in the environment; displayDirectory
// places the display files by this answer.
bool Run::dataDirectoryGiven() {
    const auto& s = state("the data folder");
    return !s.setup.dataDirectory.empty() || s.env.dataDirectory;
}

// A given folder keeps everything inside it: "/tmp/t" yields "/tmp/t/Pellowrand". Otherwise the
// display files sit beside the data folder, so "/a/data" yields "/a/Pellowrand". The backups read
// presets.json from here too, so both must go through this method.
std::filesystem::path Run::displayDirectory() {
    const auto& data = dataDirectory();
    return dataDirectoryGiven() ? data / "Pellowrand" : data.parent_path() / "Pellowrand";
}

displayapp::AppModel& Run::displayModel() { return *made(Stage::display).model; }

void Run::makeDisplay(State& s) {
    DemoMac& w = demoMac();
    displayapp::AppModel::Setup setup;
    setup.useFake = s.env.fakeDisplays;
    setup.displays = w.displays;
    setup.cameras = w.cameras;
    setup.defaults = w.defaults;
    setup.system = w.system;
    // Without windows these three hooks stay unset, while the export writer and showWindow below
    // are set in either case.
    if (s.setup.windows) {
        setup.windows = displayapp::qtDisplayWindows(w.displays);
        setup.confirmSwitch = displayapp::qtConfirmSwitch;
        // The main window's save panel, in the demo Mac's person's home.
        setup.chooseExportFile = [this](const std::string& suggestedName) {
            viewkit::SavePanelRequest request;
            request.allowedContentTypes = {"public.json"};
            request.nameFieldStringValue = suggestedName;
            request.directory = personHome().string();
            request.message = "Export diagnostics";
            return savePanelNow(std::move(request));
        };
    }
    // The data folder is copied into the lambda, so the write does not depend on the state. Mode
    // 0644 lets the owner write and everyone else read.
    setup.writeExport = [data = s.dataDir](const std::filesystem::path& file, std::string_view bytes) {
        return quendalkit::outsidewrites::write(data, file, bytes, 0644);
    };
    setup.showWindow = [this] { showWindow(std::nullopt, true); };
    // The display presets' own folder (displayDirectory says where).
    setup.displayFolder = displayDirectory();
    s.model = displayapp::AppModel::create(std::move(setup));
    // The registry starts only after the model is stored in the state, so anything that looks the
    // model up from then on finds it.
    s.model->registry()->start();
}

} // namespace shell
