#pragma once
// One open take: a shelf card, a shared-setup file, or the newer version of a taken setup. The
// venue controller opens it and owns it in `take`; the tasks it starts hold it while they run
// and the take-flow views only observe it. Everything runs on the main queue.
//
//     auto s = std::make_shared<TakeSession>(controller, card);
//     controller->take.set(s);
//     co_await s->load();          // fetch, check, decode, plan: detail (or review for an update)
//     s->requestApply();           // the keep-count question once, then the commit
//
// Operations never throw to the views: a failure is a line in `message` (or the `failed`
// stage while loading) and the session goes back to the step that started it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Quendal/Vennick/SectionTake.h"
#include "Quendal/Vennick/SharedDisplayPreset.h"
#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SetupDiff.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupFit.h"
#include "QuendalKit/SharedSetup/TakeReport.h"
#include "QuendalKit/Vennick/Requirements.h"
#include "QuendalKit/Vennick/ReviewGrouping.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/VennickState.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/UUID.h"

namespace vennickapp {

class VennickController;

class TakeSession final : public runtime::ObservableObject, public std::enable_shared_from_this<TakeSession> {
  public:
    struct FromCard {
        quendalkit::ShelfCard card;
    };
    struct FromFile {
        std::string name;                  // the file name it was opened under
        std::optional<std::string> madeBy; // the author label the file carries
    };
    struct Updating {
        quendalkit::TakeRecord record;
        quendalkit::ShelfNotice notice;
    };
    using Source = std::variant<FromCard, FromFile, Updating>;

    struct Stage {
        enum class Kind { loading, detail, match, review, destination, cookin, done, partPicker, failed };
        Kind kind = Kind::loading;
        std::string text; // failed: the sentence shown with the retry

        static Stage loading() { return {Kind::loading, {}}; }
        static Stage detail() { return {Kind::detail, {}}; }
        static Stage match() { return {Kind::match, {}}; }
        static Stage review() { return {Kind::review, {}}; }
        static Stage destination() { return {Kind::destination, {}}; }
        static Stage cookin() { return {Kind::cookin, {}}; }
        static Stage done() { return {Kind::done, {}}; }
        static Stage partPicker() { return {Kind::partPicker, {}}; }
        static Stage failed(std::string text) { return {Kind::failed, std::move(text)}; }
        bool operator==(const Stage&) const = default;
    };

    // The did-it-work report.
    struct Sending {
        enum class Kind { preview, none, sending, sent, failed };
        Kind kind = Kind::none;
        quendalkit::TakeReport::Outcome outcome = quendalkit::TakeReport::Outcome::works; // preview only
        bool operator==(const Sending& o) const {
            return kind == o.kind && (kind != Kind::preview || outcome == o.outcome);
        }
    };

    // The something-off flag.
    struct Flag {
        enum class Kind { failed, none, asking, flagged };
        Kind kind = Kind::none;
        std::string text; // failed only
        bool operator==(const Flag&) const = default;
    };

    struct TypingChange {
        std::string before, after;
        bool operator==(const TypingChange&) const = default;
    };

    // What taking the whole setup did.
    struct Applied {
        std::optional<quendalkit::UUID> recipeID;
        std::string name;
        quendalkit::PartMap before;      // this Mac's settings of the new recipe's parts; empty for an update
        std::vector<std::string> parts;  // the parts that went on (the cook-in's)
        std::vector<std::string> failed; // titles of parts that could not be applied
        std::vector<std::string> notes;
        bool updated = false;
        bool savedOnly = false;
        bool notLive = false;
        std::optional<TypingChange> typingChange;
        std::optional<quendalkit::UUID> activeBefore; // the recipe active before a new recipe's take
        std::optional<PlacedDisplayPreset> preset;    // the monitor preset a new recipe's take stored
        bool operator==(const Applied&) const = default;
    };

    struct PendingPart {
        std::string part;
        bool tryNow = false;
    };

    static constexpr std::string_view breaksLimits =
        "This shared setup breaks Norvane’s limits, so it was not opened. Nothing on this Mac changed.";
    static constexpr std::string_view couldNotSaveCurrent =
        "Could not save the current recipe. Try again before applying this setup.";
    static constexpr std::string_view couldNotSaveUpdate = "Could not save the update. Your copy is still available.";
    static constexpr std::string_view couldNotSaveRecipe = "Could not save the recipe.";
    // Its page stays listed and opens, so the note says what is so: the part does nothing yet.
    static constexpr std::string_view featureOffNote =
        " is switched off under Features, so it does nothing until you turn it on there.";
    static constexpr std::string_view nothingAdded = "Nothing in that part could be added to this Mac.";
    static constexpr std::string_view chooseAvailableRecipe = "Choose a recipe that’s still available.";
    static constexpr std::string_view couldNotSaveBeforeSection =
        "Could not save the current recipe. Try again before using this section.";
    static constexpr std::string_view couldNotSaveSection =
        "Could not save this section to the recipe. Check your settings and try again.";
    static constexpr std::string_view putBackEarlier = "Put back your earlier settings.";
    static constexpr std::string_view settingsChanged =
        "Your settings changed since this opened, so what will change is worked out again from them.";
    static constexpr std::string_view couldNotKeepMine = "Could not save your choice. The update is still offered.";
    static constexpr std::string_view couldNotPutBack =
        "Could not put the section back. The recipe may have changed since you took it.";
    // A put-back that a failed write kept from happening: nothing changed, and it can be tried again.
    static constexpr std::string_view couldNotSavePutBack =
        "Could not put the section back. Could not save the recipe.";

    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::ShelfCard card);
    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::SharedSetup file,
                std::optional<std::string> madeBy, std::string name);
    TakeSession(std::weak_ptr<VennickController> controller, quendalkit::TakeRecord updating,
                quendalkit::ShelfNotice notice);

    // ---- State ----
    const quendalkit::UUID id = quendalkit::UUID::random();
    const Source& source() const { return source_; }
    // Set by the opener, before loading, when the user previews one of their own shared setups.
    bool isOwn = false;

    runtime::Published<Stage> stage{this, Stage::loading()};
    runtime::Published<std::optional<quendalkit::ShelfItem>> item{this, std::nullopt};
    runtime::Published<std::optional<quendalkit::SharedSetup>> setup{this, std::nullopt};
    runtime::Published<quendalkit::ReceiverEnvironment> env{this, placeholderEnvironment()};
    runtime::Published<std::map<std::int64_t, quendalkit::GearOverride>> overrides{this, {}};
    runtime::Published<std::set<std::string>> switchedOff{this, {}};
    runtime::Published<std::optional<quendalkit::FitPlan>> plan{this, std::nullopt};
    runtime::Published<std::map<std::string, quendalkit::LineChange>> changes{this, {}};
    runtime::Published<bool> askCount{this, false};
    runtime::Published<std::optional<std::string>> message{this, std::nullopt};
    runtime::Published<int> cookinDone{this, 0};
    runtime::Published<std::vector<std::string>> cookinParts{this, {}};
    runtime::Published<std::optional<Applied>> applied{this, std::nullopt};
    runtime::Published<std::optional<std::string>> savedSection{this, std::nullopt};
    runtime::Published<Sending> sending{this, Sending{}};
    runtime::Published<Flag> flag{this, Flag{}};
    runtime::Published<std::optional<std::string>> presetNote{this, std::nullopt};
    // Set once the settings planned against changed under an open step and the plan was made
    // again from them; a new preparation clears it.
    runtime::Published<std::optional<std::string>> settingsNote{this, std::nullopt};
    // What putting everything back did, shown on the review it returns to; the next take clears it.
    runtime::Published<std::optional<std::string>> putBackNote{this, std::nullopt};
    // Counts the failures shown in `message`, so that each new one is scrolled into view.
    runtime::Published<int> failures{this, 0};
    runtime::Published<bool> busy{this, false};
    runtime::Published<std::set<std::string>> openGroups{this, {}};
    // An own item's card as the venue last listed it among the person's own: its state moves on
    // (checked, held, refused) while the preview is open.
    runtime::Published<std::optional<quendalkit::ShelfCard>> ownCard{this, std::nullopt};
    std::optional<PendingPart> pendingPart;
    std::optional<quendalkit::UUID> destination;
    std::function<bool()> undoSection;

    // ---- Loading and planning ----
    // Fetches the item (a shelf card's or an update's), checks it against the limits, decodes
    // it and prepares. A file session returns at once: it is prepared when opened.
    runtime::Task<> load();
    // An own item's preview asks the venue for the person's own items again and takes this
    // item's card from the answer (which the controller keeps as well).
    runtime::Task<> refreshOwnCard();
    // Takes this Mac's environment (none: the controller's), clears the person's choices,
    // plans, and shows the first step (review for an update, detail otherwise).
    void prepare(std::optional<quendalkit::ReceiverEnvironment> environment = std::nullopt);
    // Whether a step before the commit shows, with no commit running: it follows this Mac's gear.
    bool followsGear() const;
    // This Mac read again after a device came or went: while the session follows the gear and
    // the reading's gear differs, it becomes `env` and the plan is made again, keeping the
    // person's choices and the lines switched off. False when nothing changed.
    bool refreshEnvironment(quendalkit::ReceiverEnvironment environment);
    // This Mac read again after its settings changed (a recipe switched under the review, an
    // edit): while the session follows the gear and the reading's settings differ from those
    // planned against, it becomes `env`, the plan and its before values are made again with
    // the person's choices kept, and `settingsNote` says so. False when nothing changed.
    bool refreshSettings(quendalkit::ReceiverEnvironment environment);
    void replan();
    void toggle(const std::vector<std::string>& ids, bool on);
    void toggle(const std::string& id, bool on);
    void toggleGroup(const std::string& id);
    void choose(std::int64_t authorIndex, const std::optional<quendalkit::DeviceSignature>& device);
    std::vector<quendalkit::DeviceSignature> candidates(const quendalkit::SharedGear& gear) const;
    // A web search for a missing Audio Unit plugin under `root` (none: the application's search
    // address); none when no address can be made.
    static std::optional<std::string> pluginLink(std::string_view name, std::optional<std::string_view> root = {});

    // ---- Taking ----
    // The review step's take button: a one-section shelf setup goes to the destination step,
    // everything else through the gate to the commit.
    void requestApply();
    // Stores the answer to the keep-count question and lets the interrupted take go on.
    void answerCount(quendalkit::CountChoice choice);

    // ---- One section into a recipe ----
    // The section of a one-section shelf setup with a plan; none for files, updates and setups
    // of more than one part. Made anew on each read.
    std::optional<SectionTake> sectionTake() const;
    // What adding the section to `recipe` would do; empty without a section take.
    std::string destinationDescription(const quendalkit::Recipe& recipe) const;
    // The person chose the recipe: the keep-count question once, then the commit.
    void requestSection(const quendalkit::UUID& recipeID);
    // Runs the way back of the last saved section.
    void putSectionBack();

    // ---- One part as saved copies ----
    // Shows the part picker with no note or message left from before.
    void openPartPicker();
    // The part step's buttons: keep `part` as saved copies (and turn them on when `tryNow`),
    // through the keep-count question once and the commit.
    void requestPart(const std::string& part, bool tryNow);

    // ---- After a take ----
    // An update's "Keep mine": the update's notice goes from the venue state, written first;
    // false, with the notice kept and the failure in `message`, when vennick.json could not
    // take it. True for any other source (nothing to keep).
    bool keepMine();
    // Undoes a whole take that made a new recipe: this Mac's settings from just before, the
    // recipe removed. An update does nothing, and so does a take that was only saved, apart
    // from removing its recipe.
    void putEverythingBack();
    // The did-it-work report while it is previewed.
    std::optional<std::string> reportText() const;
    // Sends the previewed report once; the result lands on the session.
    void sendReport();
    // Tells the venue the setup seems off; success previews the report with that verdict.
    void markSomethingOff();

    // ---- Views of the session ----
    std::optional<quendalkit::ShelfCard> card() const;
    std::string title() const;
    std::optional<std::string> updateNote() const;
    bool canTake() const;
    std::optional<quendalkit::ReviewGrouping> grouping() const;
    std::vector<quendalkit::RequirementRow> requirements() const;

    static quendalkit::ReceiverEnvironment placeholderEnvironment();
    // The view key of the step's line showing `message` after the `n`th failure, which the
    // main window scrolls into view.
    static std::string messageKey(int n) { return "take-message-" + std::to_string(n); }
    // The venue controller that opened the session; none once it is gone.
    std::shared_ptr<VennickController> controller() const { return controller_.lock(); }

  private:
    // Shows a failure in `message` and has the window scroll it into view.
    void fail(std::string text);
    // After a take has gone: a notice of the store that said this setup was put back is no
    // longer true.
    void forgetPutBackNotice();
    void gate();
    void startCommit();
    runtime::Task<> commit();
    static runtime::Task<> runCommit(std::shared_ptr<TakeSession> session);
    // Why the take cannot go ahead, checked before the venue hears of it: the chosen recipe is
    // gone, the save bar or the recipe store cannot write. None when it can.
    std::optional<std::string> checkBeforeTake(const std::optional<SectionTake>& section);
    // Tells the venue of the take (of `part` alone, when given): its receipt, none for a file,
    // or the sentence of its failure.
    runtime::Task<std::expected<std::optional<quendalkit::TakeReceipt>, std::string>>
    tellVenue(std::shared_ptr<VennickController> c, std::optional<std::string> part);
    // Plays one cook-in beat per part going on.
    runtime::Task<> cookIn(std::vector<std::string> parts);
    // The record of a take of `card`, with the venue's receipt.
    static quendalkit::TakeRecord recordOf(const quendalkit::ShelfCard& card, quendalkit::Date takenAt,
                                           const std::optional<quendalkit::TakeReceipt>& receipt);

    // What a whole take carries from its fit to the recipe it stores (TakeSessionWhole.cpp).
    struct WholeTake;
    std::optional<Applied> applyWhole(const quendalkit::SharedSetup& setup, const quendalkit::FitPlan& plan,
                                      const std::optional<quendalkit::TakeReceipt>& receipt,
                                      const std::vector<std::string>& parts, bool saveOnly);
    // An update: the person's taken copy gets the new sections, its earlier version kept.
    std::optional<Applied> replaceTakenCopy(VennickController& c, WholeTake& take, const Updating& update,
                                            const quendalkit::Recipe& stored);
    // A new recipe: stored, recorded with the settings from before, then applied.
    std::optional<Applied> addTakenRecipe(VennickController& c, WholeTake& take, const std::string& title,
                                          const std::optional<quendalkit::TakeReceipt>& receipt);

    std::optional<std::string> save(const SectionTake& take, const quendalkit::UUID& recipeID);
    runtime::Task<> takePart(std::string part, bool tryNow, quendalkit::SharedSetup setup, quendalkit::FitPlan plan,
                             std::optional<quendalkit::TakeReceipt> receipt);
    std::string copyName() const;
    // Records a section or part take, unless the item's earlier whole take still has its recipe.
    void recordWithoutRecipe(const std::optional<quendalkit::TakeReceipt>& receipt);
    static runtime::Task<> runReport(std::shared_ptr<TakeSession> session, std::string body);
    static runtime::Task<> runFlag(std::shared_ptr<TakeSession> session, std::string id);
    std::string madeBy() const;
    std::optional<std::string> takeID() const;
    std::string offlineText() const;
    // Inside a catch block of a venue call: the venue's own words for its failure, else the
    // offline sentence; a cancellation is thrown on.
    std::string venueFailureText() const;
    static std::set<std::string> switchedOn(const quendalkit::FitPlan& plan);

    std::weak_ptr<VennickController> controller_;
    Source source_;
};

} // namespace vennickapp
