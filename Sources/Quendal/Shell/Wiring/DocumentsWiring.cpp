// The documents the system hands over: backups open in the backups, shared setups go to their
// opener, any other file is said to be one the app cannot open.
#include "Quendal/Shell/Wiring/SharedState.h"
#include "Support/Unicode.h"

#include "Quendal/Backups/BackupController.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "ViewKit/Presenter.h"

namespace shell {

void Run::openDocuments(const std::vector<std::filesystem::path>& files) {
    auto& s = state();
    // A launch whose recovery failed opens nothing it was handed.
    if (s.recovered && !*s.recovered) return;
    std::vector<std::string> unopenable;
    for (const auto& file : files) {
        const std::string ext = file.extension().string();
        if (ext == "." + std::string(quendalkit::QuendalBackup::fileExtension)) {
            backups().open(file);
        } else if (ext == "." + std::string(quendalkit::SharedSetupFile::fileExtension)) {
            if (s.sharedSetupOpener) s.sharedSetupOpener(file);
        } else {
            unopenable.push_back(file.filename().string());
        }
    }
    // A document of no kind the app opens is said so on the main window, never dropped silently.
    if (unopenable.empty()) return;
    showWindow(std::nullopt, true);
    seams::ShellWindow* w = window();
    if (!w) return;
    viewkit::AlertRequest r;
    r.messageText = unopenable.size() == 1
                        ? "Norvane can’t open “" + support::unicode::isolated(unopenable.front()) + "”."
                        : "Norvane can’t open " + std::to_string(unopenable.size()) + " of these files.";
    r.informativeText =
        "Norvane opens backups (files ending in ." + std::string(quendalkit::QuendalBackup::fileExtension) +
        ") and shared setups (files ending in ." + std::string(quendalkit::SharedSetupFile::fileExtension) + ").";
    r.style = viewkit::AlertRequest::Style::informational;
    r.buttons = {viewkit::AlertButton("OK")};
    w->presenter().presentAlert(std::move(r), [this](viewkit::AlertResponse) {});
}

void Run::setSharedSetupOpener(std::function<void(const std::filesystem::path&)> opener) {
    state().sharedSetupOpener = std::move(opener);
}

} // namespace shell
