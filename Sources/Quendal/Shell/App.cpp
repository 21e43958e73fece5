#include "Quendal/Shell/App.h"

#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Display/QtDisplayWindows.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "Platform/Network/URLSession.h"
#include "Platform/Workspace/DesktopReveal.h"
#include "Platform/Workspace/DocumentHandOver.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/AppBundle.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Run.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Shell/TVDesk.h"
#include "Quendal/Shell/WebDesk.h"
#include "Quendal/Shell/XvfbServer.h"
#include "QuendalKit/Vennick/ServiceAddress.h"
#include "Runtime/Runtime.h"
#include "Support/Files.h"
#include "Support/Paths.h"
#include "ViewKitQt/DesktopFiles.h"
#include "ViewKitQt/MainQueueBridge.h"
#include "ViewKitQt/QtStyle.h"
#include "ViewKitQt/StatusItem.h"

namespace shell {

namespace {

// Made once, with the handler, and kept open for the process's life: a handler running on
// another thread as a watch ends never writes into a descriptor closed and reused meanwhile.
int gSignalPipe[2] = {-1, -1};
// Set while no watch takes the signals after one has ended: the quit under way answers them.
volatile std::sig_atomic_t gQuitUnderWay = 0;
bool gQuitRequested = false;

void onTerminate(int) {
    if (gQuitUnderWay) return;
    const char c = 1;
    [[maybe_unused]] const auto n = write(gSignalPipe[1], &c, 1);
}

void drainSignalPipe() {
    char buf[16];
    while (read(gSignalPipe[0], buf, sizeof buf) > 0) {
    }
}

} // namespace

void quitEventLoop() {
    gQuitRequested = true;
    QCoreApplication::exit(0);
}

int runUntilQuit(Run& run, const std::function<void()>& beforeQuit) {
    // exec() clears an exit asked for before it ran; the flag keeps it.
    const int status = gQuitRequested ? 0 : QApplication::exec();
    gQuitRequested = false;
    if (beforeQuit) beforeQuit();
    run.quit();
    return status;
}

struct TerminateWatch::Impl {
    std::unique_ptr<QSocketNotifier> notifier;
};

void catchTerminateSignals() {
    gQuitUnderWay = 0;
    if (gSignalPipe[0] < 0 && pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
    }
    // The app holds the two from its first moments (main.cpp): one taken then reaches the
    // handler now (or, with no handler, its default action).
    sigset_t caught;
    sigemptyset(&caught);
    sigaddset(&caught, SIGINT);
    sigaddset(&caught, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
}

TerminateWatch::TerminateWatch() : impl_(std::make_unique<Impl>()) {
    catchTerminateSignals();
    if (gSignalPipe[0] < 0) return;
    impl_->notifier = std::make_unique<QSocketNotifier>(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(impl_->notifier.get(), &QSocketNotifier::activated, [] {
        drainSignalPipe();
        quitEventLoop();
    });
}

// The handler stays: a signal from now on, while the run's workers end and the process exits, is
// answered by the quit already under way rather than taken by its default action, which would
// end the process by the signal in the middle of that (with any thread left to take it).
TerminateWatch::~TerminateWatch() {
    gQuitUnderWay = 1;
    impl_->notifier.reset();
    // A request taken before is answered too; none waits for the next watch.
    if (gSignalPipe[0] >= 0) drainSignalPipe();
}

namespace {

int snapshot(Run& run, const seams::ShellEnvironment& env) {
    if (!run.recoverInterruptedRestore()) return 1;
    run.startRecipes();
    seams::ShellWindow* w = nullptr;
    if (env.showDesk) {
        run.showDesk();
        w = run.desk();
    } else if (env.snapshotDrawer) {
        if (env.page) run.nav().openDrawerSection(*env.page);
        run.openDrawer();
        w = run.drawer();
    } else {
        run.showWindow(env.page, false);
        w = run.window();
    }
    // Every page as the running app shows it: each feature that may run has its engine
    // started (the audio page's mixer and the microphone page's chain among them), and the
    // audio engines are given time to report.
    run.startFeatures();
    {
        auto& audio = run.audio();
        QElapsedTimer clock;
        clock.start();
        auto settled = [&] {
            using K = audioapp::OutputEngine::State::Kind;
            const auto& state = audio.eqState.get();
            // Running and confirmed by sound, or a state that will not change by waiting.
            const bool output = !audio.settings().eq.enabled || !audio.audioActive() ||
                                (state.kind != K::off && (state.kind != K::running || state.muted));
            const bool mic = !audio.settings().mic.enabled || !audio.micActive() ||
                             audio.micState.get().kind != audioapp::MicControl::State::Case::off;
            return !audio.devices.get().empty() && output && mic;
        };
        while (!settled() && clock.elapsed() < 4000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (env.snapshotAddTV) {
        // The sheet looks for the desk's TV for a moment, as a person would see it.
        run.addTV();
        QElapsedTimer looking;
        looking.start();
        while (looking.elapsed() < 4000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (env.page == seams::AppPage::display())
        displayapp::settleForSnapshot(run.displayModel(), env.displayTab == std::optional<std::string>("Match"));
    std::string error;
    if (!w || !w->renderToPNG(*env.snapshotPath, &error)) {
        std::fprintf(stderr, "Quendal: could not write the snapshot %s: %s\n", env.snapshotPath->c_str(),
                     w ? error.c_str() : "no window");
        return 1;
    }
    std::printf("Quendal: snapshot written to %s\n", env.snapshotPath->c_str());
    return 0;
}

bool gTakingDocuments = false; // main queue only

// A later start's documents, on the main queue: opened as those of the command line are; a
// start with none brings the main window forward. The later start hears that they were taken
// first: one that gave up waiting has said they were not opened, and they are not.
void openHandedOver(std::weak_ptr<Run> weak, std::vector<std::string> documents,
                    std::shared_ptr<platform::workspace::DocumentHandOver::Reply> reply) {
    runtime::mainQueue().post([weak = std::move(weak), documents = std::move(documents), reply = std::move(reply)] {
        // Quitting: untaken, they go to the next run.
        const auto run = weak.lock();
        if (!gTakingDocuments || !run) return;
        if (!reply->taken()) return;
        if (documents.empty()) {
            run->showWindow(std::nullopt, true);
        } else {
            std::vector<std::filesystem::path> files(documents.begin(), documents.end());
            run->openDocuments(files);
        }
    });
}

} // namespace

void takeDocuments(Run& run, platform::workspace::DocumentHandOver& handOver) {
    gTakingDocuments = true;
    handOver.listen([weak = run.weak_from_this()](std::vector<std::string> documents,
                                                  std::shared_ptr<platform::workspace::DocumentHandOver::Reply> reply) {
        openHandedOver(weak, std::move(documents), std::move(reply));
    });
}

void stopTakingDocuments(platform::workspace::DocumentHandOver& handOver) {
    gTakingDocuments = false;
    handOver.stopListening();
}

std::vector<viewkitqt::StatusItem::MenuItem> trayMenu(Run& run) {
    return {
        {"Open Norvane", [&run] { run.showWindow(std::nullopt, true); }},
        {"Check for Updates…", [&run] { run.updates().controller().checkForUpdates(); }},
        {"Add a TV…", [&run] { run.addTV(); }},
        {"", {}},
        // The simulated Mac around the app, kept apart from the app's own items.
        {"Simulated Desk…", [&run] { run.showDesk(); }},
        {"", {}},
        {"Quit Norvane", [&run] { run.requestQuit(); }},
    };
}

void setUpTrayItem(Run& run, viewkitqt::StatusItem& item) {
    item.setMenu(trayMenu(run));
    item.setOnActivate([&run] { run.toggleDrawer(); });
}

namespace {

// "setup" names the setup window rather than a page (a debug window then starts in setup).
void warnOfUnknownPage(const seams::ShellEnvironment& env) {
    if (!env.unknownPage || *env.unknownPage == "setup") return;
    std::string names;
    for (const auto& p : seams::AppPage::all()) names += (names.empty() ? "" : ", ") + p.storageName();
    std::fprintf(stderr, "Quendal: QUENDAL_PAGE names no page: \"%s\" (pages: %s)\n", env.unknownPage->c_str(),
                 names.c_str());
}

// The service's base address is a setting the venue, the fit report and the TV release share;
// one the app cannot form addresses from is refused here rather than on first use.
bool serviceAddressUsable(const seams::ShellEnvironment& env) {
    const std::string service = quendalkit::ServiceAddress::configuredText(env.serviceURL, seams::AppInfo::serviceURL);
    if (quendalkit::ServiceAddress::parse(service)) return true;
    std::fprintf(stderr, "Quendal: QUENDAL_SERVICE_URL must be an absolute https address, not \"%s\"\n",
                 service.c_str());
    return false;
}

// One run per data folder: takes the folder for this run, or hands the documents named on the
// command line to the run that holds it. An exit status when this start ends here.
std::optional<int> holdDataFolder(const std::filesystem::path& folder, int argc, char** argv,
                                  std::unique_ptr<platform::workspace::DocumentHandOver>& handOver) {
    std::vector<std::filesystem::path> given;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') given.emplace_back(argv[i]);
    auto start = platform::workspace::DocumentHandOver::start(folder, given);
    if (start.handedOver) {
        if (given.empty()) std::printf("Quendal: already running on %s; that run comes forward\n", folder.c_str());
        else
            std::printf("Quendal: already running on %s; %zu document(s) handed to that run\n", folder.c_str(),
                        given.size());
        return 0;
    }
    if (!start.first) {
        // Said in words, with what was not done and what to do about it.
        std::string what = "the running app was not brought forward";
        if (given.size() == 1) what = "“" + given.front().filename().string() + "” was not opened";
        else if (given.size() > 1) what = std::to_string(given.size()) + " documents were not opened";
        std::fprintf(stderr,
                     "Quendal: %s: %s. Data folder: %s. Try again once that run has started, or quit it and %s.\n",
                     what.c_str(), start.error.c_str(), folder.c_str(),
                     given.empty()       ? "start again"
                     : given.size() == 1 ? "open it again"
                                         : "open them again");
        return 1;
    }
    if (!start.error.empty()) std::fprintf(stderr, "Quendal: %s\n", start.error.c_str());
    handOver = std::move(start.first);
    return std::nullopt;
}

// Without a display: a snapshot draws offscreen; the app gets a virtual display. False when
// it cannot have one.
bool findDisplay(const seams::ShellEnvironment& env, XvfbServer& xvfb) {
    if (!XvfbServer::needed()) return true;
    if (env.snapshotPath) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return true;
    }
    std::string error;
    if (!xvfb.start(&error)) {
        std::fprintf(stderr, "Quendal: no display and %s; set DISPLAY or install xvfb\n", error.c_str());
        return false;
    }
    std::printf("Quendal: no display found; running on the virtual display %s\n", xvfb.display().c_str());
    return true;
}

// The app's bundle on the Mac's disk: /usr/bin/open starts it from there, and a newer build the
// desk put in place is this launch's build. The bundle this launch runs as.
platform::system::MainBundle placeAppBundle(const std::filesystem::path& macRoot) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return platform::system::mainBundle();
    return AppBundle::useOnDisk(macRoot, program);
}

// The run over the app's windows, on the live desk, with the run's environment, running
// as `bundle` on the Mac whose disk is `macRoot`. Its demo Mac reaches the outside through the
// web's session, and holds the process-wide slots while it lives.
std::shared_ptr<Run> makeRun(const seams::ShellEnvironment& env, QtWindowSystem& windows, const WebDesk& web,
                             const std::filesystem::path& macRoot, platform::system::MainBundle bundle) {
    Shared::Setup setup;
    setup.macRoot = macRoot;
    setup.bundle = std::move(bundle);
    setup.windows = &windows;
    setup.environment = env;
    setup.requestQuit = quitEventLoop;
    setup.liveDesk = true;
    setup.session = [&web] { return web.session(); };
    setup.processSlots = installProcessSlots;
    return std::make_shared<Run>(std::move(setup));
}

// Files the app reveals on the run's Mac (`mac`'s workspace) are also shown in this desktop's
// file manager (until the next call with `on` false).
void revealOnTheRealDesktop(const std::shared_ptr<platform::workspace::Workspace>& mac, bool on) {
    namespace ws = platform::workspace;
    auto workspace = std::dynamic_pointer_cast<ws::SimulatedWorkspace>(mac);
    if (!workspace) return;
    if (!on) {
        workspace->setDesktopReveal(nullptr);
        return;
    }
    if (!viewkitqt::onRealDesktop()) return;
    auto desktop = std::make_shared<ws::DesktopReveal>(viewkitqt::sessionFileManager(),
                                                       std::make_shared<platform::processes::RealChildProcesses>(),
                                                       ws::DesktopReveal::desktopOpener());
    workspace->setDesktopReveal([desktop](const std::string& path, std::function<void(bool)> answered) {
        desktop->reveal(path, std::move(answered));
    });
}

// The menu-bar app: its item, the launch, the documents of the command line and of later
// starts, then the event loop until quit. The exit status.
int runMenuBarApp(Run& run, const seams::ShellEnvironment& env, viewkitqt::StatusItem& item,
                  platform::workspace::DocumentHandOver* handOver) {
    revealOnTheRealDesktop(run.demoMac().workspace, true);
    setUpTrayItem(run, item);
    item.show();
    if (!item.usesTray())
        std::printf("Quendal: the desktop has no system tray; the menu-bar item is a small window at the top right\n");
    if (!run.launch()) {
        // Recovery of an interrupted restore failed: the alert was answered; documents handed
        // over in this launch are not opened.
        run.quit();
        return 1;
    }
    if (env.showDesk) run.showDesk();
    // Files named on the command line are documents handed over to open.
    std::vector<std::filesystem::path> documents;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (!arguments[i].startsWith('-')) documents.emplace_back(arguments[i].toStdString());
    run.openDocuments(documents);
    if (handOver) takeDocuments(run, *handOver);
    return runUntilQuit(run, [handOver] {
        // Documents handed over from now on wait for the next run.
        if (handOver) stopTakingDocuments(*handOver);
    });
}

// The Qt application over the shell and the simulated world, running the menu-bar app or
// drawing one snapshot. The exit status.
int runShell(int argc, char** argv, const seams::ShellEnvironment& env,
             platform::workspace::DocumentHandOver* handOver) {
    int status = 0;
    QApplication app(argc, argv);
    // The simulated Mac's disk, as the shell finds it from the run's environment.
    const std::filesystem::path macRoot = Shared::macRootOf(Shared::Setup{}, env);
    const platform::system::MainBundle bundle = placeAppBundle(macRoot);
    QApplication::setApplicationName(QString::fromUtf8(seams::AppInfo::name));
    QApplication::setApplicationVersion(QString::fromStdString(seams::AppVersion::of(bundle).version));
    // A menu-bar application: closing its windows does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    viewkitqt::applyAppearance(env.appearance.value_or(viewkit::ColorScheme::light));

    runtime::RealRuntime rt;
    runtime::install(&rt);
    {
        viewkitqt::MainQueueBridge bridge(rt);
        TerminateWatch terminate;
        std::unique_ptr<viewkitqt::StatusItem> item;
        if (!env.snapshotPath) item = std::make_unique<viewkitqt::StatusItem>(seams::AppInfo::name);
        QtWindowSystem windows(item.get());
        // The outside services on loopback, part of the simulated world; stopped when this
        // scope ends, after the quit path.
        WebDesk web;
        // The run, owned here: it ends at the end of the quit path, and goes with this scope.
        const auto run = makeRun(env, windows, web, macRoot, bundle);
        TVDesk::installSheetServices(*run);
        if (std::string error; !web.start(run->dataDirectory(), error, run->macRoot(), env.serviceURL))
            std::fprintf(stderr, "Quendal: the simulated web did not start (%s); the app runs without its services\n",
                         error.c_str());
        // The demo Mac is made now, with the web's session. Its workspace is kept to take the
        // desktop's reveal off again after the quit path (when the Mac is still held by something
        // that outlived it).
        const std::weak_ptr<platform::workspace::Workspace> workspace = run->demoMac().workspace;
        // The desk as it was left: gear unplugged in an earlier run is still out when the app
        // starts, and shares the venue's people decide by hand wait for them.
        static_cast<void>(run->deskModel());

        if (env.snapshotPath) {
            status = snapshot(*run, env);
            run->quit();
        } else {
            status = runMenuBarApp(*run, env, *item, handOver);
            item->hide();
            revealOnTheRealDesktop(workspace.lock(), false);
        }
    }
    // No worker of the run outlives it: the libraries they use (the TLS library's random source
    // among them) are torn down only at the process's exit. A worker still busy after the wait
    // would meet that teardown, so the process then ends without it.
    if (!rt.endWorkers(runtime::seconds(Shared::workersEndSeconds))) {
        std::string names;
        for (const auto& label : rt.runningWorkers()) names += (names.empty() ? "" : ", ") + label;
        std::fprintf(stderr, "Quendal: still busy at quit after %.0f s, ended without waiting longer: %s\n",
                     Shared::workersEndSeconds, names.c_str());
        std::fflush(nullptr);
        std::_Exit(status);
    }
    // Work still queued on the main queue is dropped with the runtime.
    runtime::install(nullptr);
    return status;
}

} // namespace

int runApplication(int argc, char** argv, const seams::ShellEnvironment& env) {
    // A terminate request in the first moments, before the event loop runs, is kept until it
    // does, and then ends the run by the quit path as a later one would.
    catchTerminateSignals();
    warnOfUnknownPage(env);
    if (!serviceAddressUsable(env)) return 1;
    // The data folder is made owner-only before anything else writes into it.
    const std::filesystem::path folder = Shared::dataDirectoryOf(Shared::Setup{}, env);
    if (auto made = support::files::createDirectories(folder); !made) {
        std::fprintf(stderr, "Quendal: the data folder %s cannot be made\n", folder.c_str());
        return 1;
    }
    // A snapshot neither holds the folder nor hands anything over.
    std::unique_ptr<platform::workspace::DocumentHandOver> handOver;
    if (!env.snapshotPath)
        if (const auto ended = holdDataFolder(folder, argc, argv, handOver)) return *ended;
    XvfbServer xvfb;
    if (!findDisplay(env, xvfb)) return 1;
    const int status = runShell(argc, argv, env, handOver.get());
    xvfb.stop();
    return status;
}

} // namespace shell
