// A first run from an empty data folder in real Qt windows, as a person meets it on one real
// screen (1600 by 1000, and 1280 by 800) that shows both of the desk's simulated screens: at
// every step the control the person must use next is found in its window and checked to be
// shown, on the screen, in view in its window and covered by no other window, neither in the
// window server's front-to-back list (which carries the app's windows and System Settings) nor
// in the stacking the real windows take on a display without a window manager (a window comes
// to the top when it is shown or raised). Every grant the starter recipe asks for goes through
// the assistant, with the desk answering the system's prompts "Allow", once more "Don't Allow",
// and once through "Not now" and back.

#include <gtest/gtest.h>

#include "../../ViewKitQt/QtTestApp.h"
#include "../../ViewKitQt/QtWindowSteps.h"
#include "../LogiDeskFile.h"
#include "../ShellSetup.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Platform/Accessibility/SimulatedWindowServer.h"
#include "Platform/Permissions/Permissions.h"
#include "Platform/Processes/ChildProcess.h"
#include "Platform/Workspace/Workspace.h"
#include "Quendal/Audio/AudioModel.h"
#include "Quendal/Desk/SimulatedSystemSettings.h"
#include "Quendal/Onboarding/GrantGuide.h"
#include "Quendal/Onboarding/SetupController.h"
#include "Quendal/Onboarding/SetupView.h"
#include "Quendal/Seams/AppPage.h"
#include "Quendal/Seams/WindowNav.h"
#include "Quendal/Shell/QtWindowSystem.h"
#include "Quendal/Shell/Shared.h"
#include "Quendal/Vennick/TakeSession.h"
#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/Onboarding/SetupProgress.h"
#include "QuendalKit/Onboarding/StarterRecipes.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "Runtime/TestRuntime.h"
#include "ViewKit/Dump.h"
#include "ViewKit/Query.h"
#include "ViewKitQt/QtHost.h"

namespace qtfirstrun {

using namespace shell;
using namespace seams;
using namespace onboarding;
using quendalkit::Permission;
using quendalkit::SetupStep;
namespace q = viewkit::q;
namespace pm = platform::permissions;

// The real windows' stacking on a display without a window manager: a window goes to the top
// when it is shown and when it is raised; hidden ones leave.
class Stacking final : public QObject {
  public:
    Stacking() { qApp->installEventFilter(this); }
    ~Stacking() override { qApp->removeEventFilter(this); }
    std::vector<QWidget*> frontToBack() const {
        std::vector<QWidget*> out;
        for (auto it = order_.rbegin(); it != order_.rend(); ++it)
            if (*it && (*it)->isVisible()) out.push_back(it->data());
        return out;
    }

  protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        if (w && w->isWindow() && (e->type() == QEvent::Show || e->type() == QEvent::ZOrderChange)) {
            std::erase_if(order_, [&](const QPointer<QWidget>& p) { return !p || p == w; });
            order_.emplace_back(w);
        }
        return QObject::eventFilter(o, e);
    }

  private:
    std::vector<QPointer<QWidget>> order_; // back to front
};

// A shell window that centres itself on the screen the test gives, not on Qt's own.
class OnScreen final : public ShellWindow {
  public:
    OnScreen(std::unique_ptr<ShellWindow> inner, viewkit::Rect screen, std::string title, std::set<OnScreen*>& open)
        : inner_(std::move(inner)), screen_(screen), title_(std::move(title)), open_(open) {
        open_.insert(this);
    }
    ~OnScreen() override { open_.erase(this); }
    const std::string& title() const { return title_; }
    viewkit::Presenter& presenter() override { return inner_->presenter(); }
    void show(bool activate) override { inner_->show(activate); }
    void hide() override { inner_->hide(); }
    bool isVisible() const override { return inner_->isVisible(); }
    bool isKey() const override { return inner_->isKey(); }
    viewkit::Rect frame() const override { return inner_->frame(); }
    bool setFrame(const viewkit::Rect& f) override { return inner_->setFrame(f); }
    std::optional<viewkit::Size> fittingSize() override { return inner_->fittingSize(); }
    std::string screenName() const override { return inner_->screenName(); }
    void setColorScheme(viewkit::ColorScheme s) override { inner_->setColorScheme(s); }
    bool renderToPNG(const std::string& path, std::string* error) override { return inner_->renderToPNG(path, error); }
    void centreUnderPointer(double raise) override {
        const viewkit::Size size = inner_->frame().size;
        inner_->setFrame({{screen_.minX() + (screen_.width() - size.width) / 2,
                           screen_.minY() + (screen_.height() - size.height) / 2 - screen_.height() * raise},
                          size});
    }
    std::vector<std::string> problems() const override { return inner_->problems(); }

  private:
    std::unique_ptr<ShellWindow> inner_;
    viewkit::Rect screen_;
    std::string title_;
    std::set<OnScreen*>& open_;
};

// Qt's windows on one real screen of the size given, with no panels.
class OneScreen final : public WindowSystem {
  public:
    explicit OneScreen(viewkit::Size size) : screen_{{0, 0}, size} {}
    std::unique_ptr<ShellWindow> makeWindow(WindowRequest r) override {
        const std::string title = r.title;
        auto inner = qt_.makeWindow(std::move(r));
        return inner ? std::make_unique<OnScreen>(std::move(inner), screen_, title, open_) : nullptr;
    }
    void placeDrawer(ShellWindow& drawer) override { drawer.centreUnderPointer(0.3); }
    void setColorScheme(viewkit::ColorScheme s) override { qt_.setColorScheme(s); }
    std::optional<viewkit::Rect> visibleFrame(viewkit::Point) const override { return screen_; }
    std::vector<RealScreen> screens() const override { return {{screen_, screen_}}; }
    void runModalAlert(viewkit::AlertRequest r) override { qt_.runModalAlert(std::move(r)); }
    runtime::Subscription observeActivation(std::function<void()> fn) override {
        return qt_.observeActivation(std::move(fn));
    }
    const viewkit::Rect& screen() const { return screen_; }
    const std::set<OnScreen*>& open() const { return open_; }

  private:
    QtWindowSystem qt_;
    viewkit::Rect screen_;
    std::set<OnScreen*> open_;
};

const viewkit::Node* findNode(const viewkit::Node& n, const viewkit::Query& query) {
    if (query.matches(n)) return &n;
    const viewkit::Node* hit = nullptr;
    n.forEachChild([&](const viewkit::Node& c) {
        if (!hit) hit = findNode(c, query);
    });
    return hit;
}

QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
QRect toQRect(const viewkit::Rect& r) {
    return QRect(QPoint(int(std::lround(r.minX())), int(std::lround(r.minY()))),
                 QSize(int(std::lround(r.width())), int(std::lround(r.height()))));
}

using shelltest::macGrant;

struct FirstRun {
    bool qt = (qttest::app(), true);
    runtime::TestRuntime rt;
    OneScreen windows;
    Stacking stacking;
    std::filesystem::path dir;
    std::shared_ptr<platform::defaults::UserDefaults> defaults;
    bool allow = true;
    int reopens = 0;

    FirstRun(const std::string& name, viewkit::Size screen, bool allowPrompts) : windows(screen), allow(allowPrompts) {
        dir = shelltest::freshDataDir("quendal-qt-first-run-" + name);
        start(true);
    }
    ~FirstRun() {
        Shared::quit();
        settle();
        Shared::reset();
        rt.advance(runtime::seconds(5));
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // One start of the app on this data folder; the first from nothing stored.
    void start(bool first) {
        auto setup = shelltest::demoSetup(&windows, dir);
        if (defaults) setup.defaults = defaults;
        defaults = setup.defaults;
        if (first) std::filesystem::remove(dir / "onboarding.json");
        Shared::configure(std::move(setup));
        // The simulated user's answer to the system's prompts.
        for (pm::Grant g : {pm::Grant::accessibility, pm::Grant::inputMonitoring, pm::Grant::microphone,
                            pm::Grant::camera, pm::Grant::systemAudioRecording, pm::Grant::pasteboard})
            Shared::demoMac().permissions->setPromptAnswer(g, allow ? pm::GrantState::granted : pm::GrantState::denied);
        ASSERT_TRUE(Shared::launch());
        rt.advance(runtime::seconds(0.81));
        settle();
    }
    // The person quits and opens the app again.
    void reopen() {
        ++reopens;
        Shared::quit();
        settle();
        Shared::reset();
        rt.advance(runtime::seconds(1));
        start(false);
        rt.advance(runtime::seconds(1));
        settle();
    }
    viewkitqt::QtHost* hostOf(ShellWindow* w) {
        return w ? dynamic_cast<viewkitqt::QtHost*>(&w->presenter()) : nullptr;
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            rt.runUntilIdle();
            for (ShellWindow* w : {Shared::window(), Shared::systemSettingsWindow(), guide()})
                if (auto* h = hostOf(w)) qttest::settleInRound(*h, i);
            QApplication::processEvents();
        }
    }
    void wait(double seconds = 1) {
        rt.advance(runtime::seconds(seconds));
        settle();
    }
    // The permission assistant: the shown window titled like the app that is not the main one.
    ShellWindow* guide() {
        for (OnScreen* w : windows.open())
            if (w->title() == GrantGuide::title && w != Shared::window() && w->isVisible()) return w;
        return nullptr;
    }
    QWidget* widget(ShellWindow* w, const viewkit::Query& query) {
        auto* h = hostOf(w);
        if (!h || !h->host().root()) return nullptr;
        const viewkit::Node* n = findNode(*h->host().root(), query);
        return n ? h->widgetFor(n->id) : nullptr;
    }
    std::string shown(ShellWindow* w) {
        auto* h = hostOf(w);
        return h && h->host().root() ? viewkit::plainText(*h->host().root()) : std::string("(no window)");
    }

    // Why the person cannot use `target` now; empty when they can.
    std::string unreachable(QWidget* target) {
        if (!target) return "not shown";
        if (!target->isVisible()) return "hidden";
        if (!target->isEnabled()) return "disabled";
        QWidget* top = target->window();
        if (!top->isVisible()) return "its window is hidden";
        const QRect r = globalRect(target);
        if (!toQRect(windows.screen()).contains(r)) return "off the screen";
        if (!globalRect(top).contains(r)) return "outside its window";
        for (QWidget* p = target->parentWidget(); p; p = p->parentWidget())
            if (auto* area = qobject_cast<QAbstractScrollArea*>(p); area && !globalRect(area->viewport()).contains(r))
                return "scrolled out of view";
        // The real windows' stacking.
        for (QWidget* above : stacking.frontToBack()) {
            if (above == top) break;
            if (globalRect(above).intersects(r))
                return "covered by the window \"" + above->windowTitle().toStdString() + "\"";
        }
        // A dialog is not in the window server's list: its stacking above has been checked.
        if (qobject_cast<QDialog*>(top)) return {};
        // The window server's list: this app's windows and System Settings'.
        namespace ax = platform::accessibility;
        const int own = Shared::demoMac().workspace->ownPID();
        const auto map = Shared::screenMapping();
        const auto list = Shared::demoMac().windowServer->windowList({true, true});
        const viewkit::Rect topFrame{{double(top->frameGeometry().x()), double(top->frameGeometry().y())},
                                     {double(top->frameGeometry().width()), double(top->frameGeometry().height())}};
        const viewkit::Rect listed = map.toSimulated(topFrame);
        auto same = [](const ax::Rect& a, const viewkit::Rect& b) {
            return std::abs(a.x - b.minX()) < 0.5 && std::abs(a.y - b.minY()) < 0.5 &&
                   std::abs(a.width - b.width()) < 0.5 && std::abs(a.height - b.height()) < 0.5;
        };
        for (const ax::WindowInfo& w : list) {
            const bool real = w.ownerPID == own || w.name == desk::SimulatedSystemSettings::windowTitle();
            if (!real) continue;
            if (same(w.bounds, listed)) return {};
            const QRect onScreen =
                toQRect(map.toReal(viewkit::Rect{{w.bounds.x, w.bounds.y}, {w.bounds.width, w.bounds.height}}));
            if (onScreen.intersects(r)) return "in the window server's list behind \"" + w.name + "\"";
        }
        return "not in the window server's list";
    }
    // The person clicks `target`, where it stands (nothing scrolls it into view first).
    void use(QWidget* target, const std::string& what, bool atRightEnd = false) {
        ASSERT_NE(target, nullptr) << what << " is not shown";
        const std::string why = unreachable(target);
        ASSERT_EQ(why, "") << what << ": " << why;
        QWidget* top = target->window();
        const QPoint at = atRightEnd ? QPoint(target->width() - 10, target->height() / 2) : target->rect().center();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, at));
        settle();
    }
    void use(ShellWindow* w, const viewkit::Query& query, const std::string& what) { use(widget(w, query), what); }

    QMessageBox* dialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    QPushButton* dialogButton(const std::string& title) {
        QMessageBox* box = dialog();
        if (!box) return nullptr;
        for (auto* b : box->findChildren<QPushButton*>())
            if (b->text().toStdString() == title) return b;
        return nullptr;
    }
};

// One grant in the assistant, by clicks: its first button, then whatever it asks for next
// (this app's switch in System Settings, the link to it, the test chime, a restart) until the
// ready card's button.
void grant(FirstRun& a, Permission p) {
    SCOPED_TRACE(quendalkit::title(p));
    ShellWindow* guide = a.guide();
    ASSERT_NE(guide, nullptr) << "the assistant window";
    QWidget* first = nullptr;
    for (const char* title : {"Open System Settings", "Ask for access", "Continue"})
        if (!first) first = a.widget(guide, q::button(title));
    a.use(first, "the assistant's first button");
    if (::testing::Test::HasFatalFailure()) return;
    for (int round = 0; round < 16; ++round) {
        // The app may have been opened again: its controller is asked afresh each time.
        auto& setup = Shared::setupController();
        a.wait();
        const auto flow = setup.progress().permissionFlow;
        ASSERT_TRUE(flow) << "the flow ended before its ready card";
        ShellWindow* g = a.guide();
        ASSERT_NE(g, nullptr) << "the assistant window went away";
        if (flow->stage() == quendalkit::PermissionFlow::Stage::ready) {
            QWidget* finish = a.widget(g, q::button("Done"));
            if (!finish) finish = a.widget(g, q::containing("Continue to"));
            a.use(finish, "the ready card's button");
            return;
        }
        if (QWidget* restart = a.widget(g, q::button("Restart Norvane"))) {
            // The relaunch's shell is not run for real here (it would wait for this test to end
            // and then start the app): it is only seen to be started.
            auto& processes = *Shared::demoMac().processes;
            processes.install("/bin/sh", [](const std::vector<std::string>&) {
                return platform::processes::simulatedProcess(runtime::seconds(0), 0);
            });
            const auto startsBefore = processes.starts().size();
            a.use(restart, "Restart Norvane");
            if (::testing::Test::HasFatalFailure()) return;
            const auto starts = processes.starts();
            ASSERT_GT(starts.size(), startsBefore) << "Restart Norvane started no relaunch";
            EXPECT_EQ(starts.back().executable, "/bin/sh");
            // The relaunched app: the person's next look at it.
            a.reopen();
            continue;
        }
        if (QWidget* chime = a.widget(g, q::button("Play test chime")); chime && !setup.audioCheckRunning()) {
            a.use(chime, "Play test chime");
            // What the ear hears of the chime through the equalizer.
            Shared::audio().processedPeak = 0.01f;
            continue;
        }
        ShellWindow* settings = Shared::systemSettingsWindow();
        auto* pane = Shared::systemSettings();
        if (settings && settings->isVisible() && pane && macGrant(p) && pane->grant() == macGrant(p) &&
            !pane->switchOn()) {
            a.use(a.widget(settings, q::role(viewkit::Role::toggle)), "this app's switch in System Settings", true);
            if (::testing::Test::HasFatalFailure()) return;
            continue;
        }
        const std::string link = "Open " + std::string(quendalkit::title(p)) + " in System Settings";
        if (QWidget* open = a.widget(g, q::button(link));
            open && (!pane || pane->grant() != macGrant(p) || !settings || !settings->isVisible())) {
            a.use(open, link);
            continue;
        }
    }
    FAIL() << "the grant never got ready: " << a.shown(a.guide());
}

// From the first window to the recipes page with the starter recipe active. With `handFile`, a
// shared-setup file is handed to the app before the grants: it waits on the setup, through the restart a
// grant asks for, and opens on the venue page once the setup is done, in place of the recipes.
void firstRun(FirstRun& a, bool notNowOnce, bool handFile = false) {
    // A grant that needs a restart opens the app again: its controller is asked afresh.
    auto S = []() -> SetupController& { return Shared::setupController(); };
    ShellWindow* main = Shared::window();
    ASSERT_NE(main, nullptr) << "the setup window opened";
    const std::string waits = "“Logi desk.norvane-setup” waits: it opens on the " + seams::AppPage::vennick().title() +
                              " page when setup is done.";
    a.use(main, q::button("Scan my setup"), "Scan my setup");
    a.wait(5);
    a.use(main, q::button("See the proposed setup"), "See the proposed setup");
    ASSERT_EQ(S().step(), SetupStep::recipe);
    // Clipboard history on too, so that its grant is asked as well.
    const auto plan = quendalkit::StarterRecipes::plan(*S().progress().scan, true);
    for (const auto& line : plan.lines)
        if (line.id == "clipboard.history" && !S().progress().accepted.contains(line.id))
            a.use(a.widget(main, q::label(std::string(quendalkit::shortTitle(line.feature)) + ": " + line.detail)),
                  "the clipboard line's switch", true);
    ASSERT_TRUE(S().progress().accepted.contains("clipboard.history"));
    a.use(main, q::button("Apply " + plan.name + " and continue"), "the recipe step's main button");
    ASSERT_EQ(S().step(), SetupStep::permissions);
    if (handFile) {
        Shared::openDocuments({shelltest::writeLogiDeskFile(a.dir)});
        a.wait();
        main = Shared::window();
        ASSERT_NE(main, nullptr);
        EXPECT_NE(a.widget(main, q::text(waits)), nullptr) << a.shown(main);
    }
    const auto order = S().grants();
    for (Permission p : {Permission::accessibility, Permission::systemAudio, Permission::paste})
        EXPECT_TRUE(std::ranges::count(order, p)) << quendalkit::title(p);

    bool wentBack = !notNowOnce;
    std::vector<Permission> asked;
    for (int guard = 0; guard < 20 && S().step() == SetupStep::permissions && S().currentGrant(); ++guard) {
        const Permission p = *S().currentGrant();
        SCOPED_TRACE(quendalkit::title(p));
        if (asked.empty() || asked.back() != p) asked.push_back(p);
        const auto flow = S().progress().permissionFlow;
        if (!(flow && flow->permission == p && !flow->suspended && a.guide())) {
            main = Shared::window();
            ASSERT_NE(main, nullptr) << "neither the assistant nor the setup window is shown";
            if (!wentBack) {
                // "Not now" asks first; "Go back" leaves the grant due.
                a.use(main, q::button("Not now"), "Not now");
                ASSERT_NE(a.dialog(), nullptr) << "the skip question";
                a.use(a.dialogButton("Go back"), "Go back");
                EXPECT_EQ(a.dialog(), nullptr);
                EXPECT_EQ(S().currentGrant(), p);
                wentBack = true;
            }
            a.use(main, q::button(SetupView(S()).grantAction(p)), "the grant's main button");
        }
        if (::testing::Test::HasFatalFailure()) return;
        grant(a, p);
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(asked, order) << "setup order";
    for (Permission p : order) {
        if (p != Permission::micDriver) {
            EXPECT_TRUE(S().isGranted(p)) << quendalkit::title(p);
        }
    }
    main = Shared::window();
    ASSERT_NE(main, nullptr);
    if (S().step() == SetupStep::permissions) a.use(main, q::button("Continue"), "Continue");
    if (S().step() == SetupStep::taste) a.use(main, q::button("Continue"), "Continue");
    ASSERT_EQ(S().step(), SetupStep::orderUp) << a.shown(main);
    if (handFile) {
        ASSERT_GT(a.reopens, 0) << "no grant restarted the app";
        EXPECT_NE(a.widget(main, q::text(waits)), nullptr) << "still waiting after the restart: " << a.shown(main);
        EXPECT_EQ(Shared::vennick().take.get(), nullptr);
    }
    a.use(main, q::button("Open Recipes"), "Open Recipes");
    EXPECT_EQ(S().step(), SetupStep::complete);
    a.wait();
    if (handFile) {
        EXPECT_EQ(Shared::nav().page(), seams::AppPage::vennick());
        const auto take = Shared::vennick().take.get();
        ASSERT_NE(take, nullptr) << a.shown(Shared::window());
        const auto* from = std::get_if<vennickapp::TakeSession::FromFile>(&take->source());
        ASSERT_NE(from, nullptr);
        EXPECT_EQ(from->name, "Logi desk.norvane-setup");
        // Opened once: the next start has nothing waiting and opens nothing.
        a.reopen();
        EXPECT_EQ(Shared::vennick().take.get(), nullptr);
        return;
    }
    const auto active = Shared::recipes().activeID();
    ASSERT_TRUE(active);
    const auto recipe = Shared::recipes().recipe(*active);
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->name, plan.name);
    EXPECT_TRUE(a.widget(Shared::window(), q::text(plan.name))) << a.shown(Shared::window());
    EXPECT_TRUE(a.widget(Shared::window(), q::text("Active"))) << a.shown(Shared::window());
}

} // namespace qtfirstrun

using namespace qtfirstrun;

TEST(QtFirstRun, EveryGrantByClicksWithThePromptsAllowedOnAWideScreen) {
    FirstRun a("allow", {1600, 1000}, true);
    firstRun(a, true);
}

TEST(QtFirstRun, AFileHandedBeforeTheGrantsOpensOnceAfterTheRestartOneOfThemAsks) {
    FirstRun a("handed", {1600, 1000}, true);
    firstRun(a, false, true);
}

TEST(QtFirstRun, EveryGrantByClicksWithThePromptsRefusedOnASmallerScreen) {
    FirstRun a("refuse", {1280, 800}, false);
    firstRun(a, false);
}
