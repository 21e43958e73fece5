// Where the app's open and save panels start (the demo Mac's person's folders, never the
// process's working folder or the real machine's), and the panels whose callers want the
// answer at once.
#include "Quendal/Shell/Wiring/SharedState.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <memory>
#include <system_error>

#include "ViewKit/Presenter.h"

namespace shell {

std::filesystem::path Run::personHome() {
    const std::filesystem::path home = macRoot() / "Users" / "desk";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    return home;
}

std::filesystem::path Run::personFolder(const std::filesystem::path& relative) {
    const std::filesystem::path home = personHome();
    std::error_code ec;
    if (!relative.empty() && std::filesystem::is_directory(home / relative, ec)) return home / relative;
    return home;
}

namespace {

// Shows a panel on `window` (the main window) and waits for its answer in an event loop of its
// own, as a modal panel does. The answer may come after the wait ended (the app quitting): it
// then goes nowhere.
template <class Ask> std::optional<std::filesystem::path> answeredNow(seams::ShellWindow* window, Ask ask) {
    if (!QCoreApplication::instance()) return std::nullopt;
    if (!window) return std::nullopt;
    struct Wait {
        std::optional<std::filesystem::path> chosen;
        bool answered = false;
        QEventLoop loop;
    };
    auto wait = std::make_shared<Wait>();
    std::weak_ptr<Wait> weak = wait;
    ask(window->presenter(), [weak](std::optional<std::filesystem::path> chosen) {
        auto w = weak.lock();
        if (!w) return;
        w->chosen = std::move(chosen);
        w->answered = true;
        w->loop.quit();
    });
    if (!wait->answered) wait->loop.exec();
    return wait->chosen;
}

} // namespace

std::optional<std::filesystem::path> Run::openPanelNow(viewkit::OpenPanelRequest request) {
    if (request.home.empty()) request.home = personHome().string();
    return answeredNow(window(), [&](viewkit::Presenter& p, auto done) {
        p.runOpenPanel(std::move(request), [done](std::optional<std::vector<std::string>> chosen) {
            done(chosen && !chosen->empty() ? std::optional<std::filesystem::path>(chosen->front()) : std::nullopt);
        });
    });
}

std::optional<std::filesystem::path> Run::savePanelNow(viewkit::SavePanelRequest request) {
    if (request.home.empty()) request.home = personHome().string();
    return answeredNow(window(), [&](viewkit::Presenter& p, auto done) {
        p.runSavePanel(std::move(request), [done](std::optional<std::string> chosen) {
            done(chosen && !chosen->empty() ? std::optional<std::filesystem::path>(*chosen) : std::nullopt);
        });
    });
}

} // namespace shell
