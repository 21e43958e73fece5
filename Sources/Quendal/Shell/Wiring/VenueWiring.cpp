// The venue state the pages see and the calls they make through it, the share sessions'
// services, the shared-setup file opener and the daily job after each feed load.
#include "Quendal/Shell/Wiring/VenueWiring.h"
#include "Quendal/Shell/Wiring/SharedState.h"

#include "Quendal/Display/AppModel.h"
#include "Quendal/Onboarding/UpdateController.h"
#include "Quendal/Recipes/VenueState.h"
#include "Quendal/Seams/AppInfo.h"
#include "Quendal/Vennick/ShareSession.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "Runtime/Runtime.h"

namespace shell {

namespace {

// Flags a shelf item with this Mac's pass: none when the shelf took it, else the sentence.
runtime::Task<std::optional<std::string>> flagOnVennick(std::shared_ptr<vennickapp::VennickController> venue,
                                                        std::string vennickId) {
    if (!venue) co_return std::string(quendalkit::ShelfFailure::offline("norvane.test").message());
    try {
        quendalkit::PassBody<void> call = [vennickId](quendalkit::ShelfClient client, std::string pass) {
            return client.flag(std::move(pass), vennickId);
        };
        co_await venue->withPass<void>(std::move(call));
        co_return std::nullopt;
    } catch (const quendalkit::ShelfFailure& f) {
        co_return f.message();
    } catch (const runtime::CancelledError&) {
        throw;
    } catch (...) {
    }
    co_return quendalkit::ShelfFailure::offline(venue->client().transport()->host()).message();
}

runtime::Task<> dailyAfterFeed(std::shared_ptr<vennickapp::VennickController> venue) {
    co_await venue->runDailyIfDue(true);
}

} // namespace

namespace wiring {

vennickapp::ShareSession::Mode shareModeOf(const recipesapp::ShareMode& mode) {
    using Kind = recipesapp::ShareMode::Kind;
    if (mode.kind == Kind::update && mode.record) return vennickapp::ShareSession::Mode::update(*mode.record);
    if (mode.kind == Kind::file) return vennickapp::ShareSession::Mode::file();
    return vennickapp::ShareSession::Mode::share();
}

// What the app's share sessions reach: the main window, the data folder, the file manager.
vennickapp::ShareSession::Services shareServices(Run& run) {
    vennickapp::ShareSession::Services shares;
    shares.madeBy = std::string(seams::AppInfo::name) + " " + run.state("the app's version").appVersion.version;
    shares.supportContact = seams::AppInfo::supportContact;
    shares.showWindow = [&run] { run.showWindow(std::nullopt, true); };
    shares.savePanel = [&run](std::string proposed, std::function<void(std::optional<std::string>)> done) {
        seams::ShellWindow* window = run.window();
        if (!window) return done(std::nullopt);
        viewkit::SavePanelRequest request;
        request.nameFieldStringValue = std::move(proposed);
        // A name typed without the file's extension gets it, so that the copy opens as a shared setup.
        request.allowedContentTypes = {std::string(quendalkit::SharedSetupFile::fileExtension)};
        request.directory = run.personHome().string();
        request.home = request.directory;
        request.canCreateDirectories = true;
        window->presenter().runSavePanel(std::move(request), std::move(done));
    };
    // The person's home on the demo Mac, never the real machine's.
    shares.home = [&run] { return run.personHome(); };
    shares.environment = [&run] {
        // A data folder chosen for this run (QUENDAL_DATA_DIR, or the one the app was started on)
        // holds the files too; otherwise they go to the home folder.
        quendalkit::SharedSetupFiles::Environment env;
        if (run.live() && run.dataDirectoryGiven()) env["QUENDAL_DATA_DIR"] = run.dataDirectory().string();
        return env;
    };
    shares.reveal = [&run](const std::filesystem::path& file, std::function<void(bool)> answered) {
        run.revealFile(file, std::move(answered));
    };
    shares.dataFolder = run.dataDirectory();
    return shares;
}

// The venue state follows the controller's records and calls it for the pages; the share
// sessions, the shared-setup files handed to the app and the daily job after a feed load go to it.
void connectVenue(Run& run, Shared::State& s) {
    std::weak_ptr<vennickapp::VennickController> weak = s.vennick;
    s.vennickWatch.push_back(s.vennick->state.observe([&run](const quendalkit::VennickState& st) {
        recipesapp::VenueRecords records;
        records.takes = st.takes;
        records.shared = st.shared;
        run.venue().state.setIfChanged(std::move(records));
    }));
    // A take the recipe store refused, and could not take back then, goes once writes land again.
    s.vennickWatch.push_back(run.recipes().subscribeWritesFailing([weak](const bool& failing) {
        if (failing) return;
        runtime::mainQueue().post([weak] {
            if (auto c = weak.lock()) c->retryTakeBacks();
        });
    }));
    recipesapp::VenueState::Calls calls;
    calls.isNewerThanShared = [weak](const recipesapp::SharedRecord& r) {
        auto c = weak.lock();
        return c && c->isNewerThanShared(r);
    };
    calls.flag = [weak](std::string id) { return flagOnVennick(weak.lock(), std::move(id)); };
    calls.switchOn = [weak](const std::string& lineID,
                            const quendalkit::Recipe& recipe) -> recipesapp::VenueState::Calls::SwitchedOn {
        auto c = weak.lock();
        if (!c) return {};
        auto fitted = quendalkit::SharedSetupFit::switchOn(lineID, recipe, c->receiverEnvironment());
        if (!fitted) return {};
        // A display line goes on only with its preset stored on this Mac's monitor, held
        // pending until the recipe naming it is saved; the preset goes again when it cannot be.
        std::optional<vennickapp::PlacedDisplayPreset> placed;
        bool holdRefused = false;
        if (auto note = vennickapp::placeSharedDisplayPreset(*fitted, c->heldPresetAdder(holdRefused), &placed))
            return {std::nullopt, holdRefused ? std::string("Could not save the recipe.") : std::move(*note)};
        recipesapp::VenueState::Calls::SwitchedOn out{std::move(fitted->recipe)};
        if (placed) {
            out.undo = [weak, p = *placed] {
                if (auto venue = weak.lock()) venue->dropHeldPreset(p);
            };
            out.saved = [weak, p = *placed] {
                if (auto venue = weak.lock(); venue && p.id) venue->releasePreset(*p.id);
            };
        }
        return out;
    };
    calls.recomputeNotices = [weak] {
        if (auto c = weak.lock()) c->recomputeNotices();
    };
    calls.share = [weak, &run](const quendalkit::Recipe& recipe, const recipesapp::ShareMode& mode) {
        auto c = weak.lock();
        if (!c) return;
        c->setSharing(vennickapp::ShareSession::make(c, recipe, shareModeOf(mode), std::nullopt, std::nullopt,
                                                     shareServices(run)));
    };
    run.venue().install(std::move(calls));
    run.setSharedSetupOpener([weak](const std::filesystem::path& file) {
        if (auto c = weak.lock()) c->openFile(file);
    });
    run.updates().onFeedLoaded([weak] {
        if (auto c = weak.lock()) {
            auto& venue = *c;
            venue.spawnJob(dailyAfterFeed(std::move(c)));
        }
    });
}

} // namespace wiring

recipesapp::VenueState& Run::venue() { return *made(Stage::venue).venue; }

} // namespace shell
