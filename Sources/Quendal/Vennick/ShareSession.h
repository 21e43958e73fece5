#pragma once
// One share: a recipe, or one section of the live settings, on its way to the venue or into a
// shared-setup file. The venue controller owns the open session in `sharing`; the share sheet
// observes it and calls its operations. Everything runs on the main queue.
//
//     auto s = ShareSession::make(controller, recipe, ShareSession::Mode::share());
//     controller->setSharing(s);
//     s->partsOn.set(...); s->rebuild(false);   // the sheet's part switches
//     co_await s->send();                       // or s->saveFile() in file mode
//
// Operations never throw to the views: a failure is a text in `message`, `handleProblem`,
// `errors` or `closedReason`, and the session goes back to the step that started it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/Recipes/Recipe.h"
#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "QuendalKit/SharedSetup/SharedSetupExport.h"
#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/Vennick/SharedSection.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/VennickState.h"
#include "Runtime/Published.h"
#include "Runtime/Task.h"
#include "Support/UUID.h"

namespace vennickapp {

class VennickController;

class ShareSession final : public runtime::ObservableObject, public std::enable_shared_from_this<ShareSession> {
  public:
    struct Mode {
        enum class Kind { update, share, file };
        Kind kind = Kind::share;
        std::optional<quendalkit::SharedRecord> record; // update: the shared setup it replaces

        static Mode update(quendalkit::SharedRecord r) { return {Kind::update, std::move(r)}; }
        static Mode share() { return {Kind::share, std::nullopt}; }
        static Mode file() { return {Kind::file, std::nullopt}; }
        bool operator==(const Mode&) const = default;
    };

    enum class Step { goes, describe, sending, result };

    struct PartRow {
        std::string part;
        std::string detail;
        std::vector<std::string> left;                            // what this part's own export leaves out
        std::vector<quendalkit::SharedSetupViolation> violations; // empty when `empty`
        bool empty = false;                                       // nothing in the recipe to share
        std::optional<bool> changed;                              // update only, once the shelf copy is known
        const std::string& id() const { return part; }
        bool operator==(const PartRow&) const = default;
    };

    // What a share reaches besides the venue controller, handed to each session by whoever
    // starts it (the shell's are the app's); each hook may be left empty.
    struct Services {
        std::string madeBy;                                                     // the author label of saved files
        std::string supportContact;                                             // named in the closed message
        std::function<quendalkit::SharedSetupFiles::Environment()> environment; // none: nothing set
        // The person's home folder, where the files go unless a data folder was given; none: no
        // file is saved there (never the process's own home).
        std::function<std::filesystem::path()> home;
        std::function<void()> showWindow; // brings the main window forward
        // Asks where to save a copy: the chosen path, or none when cancelled.
        std::function<void(std::string proposedName, std::function<void(std::optional<std::string>)> done)> savePanel;
        // Selects the file in the file manager; `answered` runs once with whether it was shown.
        std::function<void(const std::filesystem::path&, std::function<void(bool shown)> answered)> reveal;
        // Notes a copy's write into the folder the person chose, so that the next launch removes
        // what a killed write leaves there; empty: the copy is written without a note.
        std::filesystem::path dataFolder;
    };

    // What a live section share reads of this Mac, at the moment it starts.
    struct Live {
        // The ordinary capture of the live settings for these recipe part keys.
        std::function<quendalkit::PartMap(const std::set<std::string>&)> snapshot;
        // The selected display's product name and control values; none without a selected display.
        std::function<std::optional<quendalkit::SharedDisplaySource>()> displayCheckpoint;
        std::function<std::vector<quendalkit::DeviceSignature>()> gear; // none: no gear is connected
    };

    // What the sheet shows once what it was opened on changed under it; nothing goes out then.
    static inline const std::string_view sectionChanged =
        "Your settings changed. Share this section again to send them as they are now.";
    static inline const std::string_view recipeChanged =
        "This recipe changed. Share it again to send its latest version.";

    static inline const std::string_view limitsBroken =
        "This setup breaks one of Norvane’s limits, so it was not sent.";
    static inline const std::string_view notSaved = "The shared setup file could not be saved.";
    static inline const std::string_view copyNotSaved = "The copy could not be saved there.";
    // vennick.json could not note the share before it went: it is not sent.
    static inline const std::string_view notNoted =
        "This share could not be noted on this Mac, so it was not sent. Try again.";
    // "Show in Finder" when no file manager showed the file: this, then its folder and ".".
    static inline const std::string_view notRevealed = "No file manager answered, so nothing opened. The file is in ";

    static std::shared_ptr<ShareSession> make(std::shared_ptr<VennickController> controller, quendalkit::Recipe recipe,
                                              Mode mode, std::optional<quendalkit::SharedSection> onlyPart,
                                              std::optional<quendalkit::SharedDisplaySource> displaySource,
                                              Services services);

    // Shares one live section: a stand-alone recipe of it, a session on that one part, the main
    // window forward, and the session made the controller's open share (replacing any other).
    static std::shared_ptr<ShareSession> startSharing(quendalkit::SharedSection section,
                                                      std::shared_ptr<VennickController> controller, Mode mode,
                                                      const Live& live, Services services);
    // The stand-alone recipe of a section: only the live entry under its recipe part key.
    static quendalkit::Recipe sectionRecipe(quendalkit::SharedSection section, const quendalkit::PartMap& live,
                                            std::vector<quendalkit::DeviceSignature> gear);

    // The folder saved files go to, as `services` name it: "Files" in a data folder they name,
    // else "Norvane" in the person's home; none when they name neither.
    static std::optional<std::filesystem::path> filesFolder(const Services& services);
    // Writes a new file in `folder` under the first free form of `name`, never replacing one,
    // through a temporary ".share-<UUID>.tmp" beside it. Returns where it went.
    static std::optional<std::filesystem::path> writeNewFile(const std::filesystem::path& folder, std::string_view name,
                                                             std::string_view bytes);
    // At launch, before any share: removes the temporaries that writes killed part way left in
    // `folder`. Returns how many went.
    static std::size_t removeUnfinishedFiles(const std::filesystem::path& folder);

    // ---- Fixed at creation ----
    const support::UUID id;
    const quendalkit::Recipe recipe;
    const Mode mode;
    const std::optional<quendalkit::SharedSection> onlyPart;
    const std::optional<quendalkit::SharedDisplaySource> displaySource;
    const Services& services() const { return services_; }
    std::shared_ptr<VennickController> controller() const { return controller_.lock(); }

    // ---- Published state ----
    runtime::Published<Step> step{this, Step::goes};
    runtime::Published<std::set<std::string>> partsOn{this, {}};
    runtime::Published<bool> includeTypingLanguage{this, true};
    runtime::Published<std::string> title{this, {}};
    runtime::Published<std::string> line{this, {}};
    runtime::Published<std::string> handleText{this, {}};
    runtime::Published<std::string> note{this, {}};
    runtime::Published<std::vector<PartRow>> rows{this, {}};
    runtime::Published<std::optional<quendalkit::SharedSetupExportResult>> exported{this, std::nullopt};
    runtime::Published<std::optional<quendalkit::ShareOutcome>> outcome{this, std::nullopt};
    runtime::Published<std::vector<quendalkit::SharedSetupViolation>> errors{this, {}};
    runtime::Published<std::optional<std::string>> message{this, std::nullopt};
    runtime::Published<std::optional<std::string>> handleProblem{this, std::nullopt};
    runtime::Published<std::optional<std::string>> closedReason{this, std::nullopt};
    runtime::Published<std::optional<std::filesystem::path>> copiedTo{this, std::nullopt};
    runtime::Published<std::optional<std::filesystem::path>> savedFile{this, std::nullopt};
    // Set when the last "Show in Finder" showed nothing: where the file is, in words.
    runtime::Published<std::optional<std::string>> revealProblem{this, std::nullopt};
    runtime::Published<std::optional<quendalkit::SharedSetup>> previous{this, std::nullopt};
    runtime::Published<bool> busy{this, false};
    // Set once what the share was opened on (the stored recipe, or the live section) changed:
    // the sheet says so and nothing is sent or saved from it.
    runtime::Published<std::optional<std::string>> outdated{this, std::nullopt};

    // Looks again at what the share was opened on, before anything has gone: a stored recipe
    // that changed or went, or a live section whose settings changed, makes it `outdated`.
    // True when it became so.
    bool checkCurrent();

    // Rows, export and change marks again; `initial` also chooses the parts that go in.
    void rebuild(bool initial);
    // Switches one part on or off (whole recipes only) and rebuilds.
    void setPart(const std::string& part, bool on);
    void setIncludeTypingLanguage(bool on);

    // ---- Derived ----
    std::string headline() const;
    bool needsHandle() const;
    bool canIncludeTypingLanguage() const { return mode.kind == Mode::Kind::file; }
    std::vector<quendalkit::SharedSetupViolation> blocking() const;
    bool canContinue() const;
    bool changedAnything() const;
    bool canSend() const;
    std::vector<quendalkit::SharedSetupViolation> typingLanguageProblems() const;
    std::vector<std::string> gearTags() const;
    std::vector<std::string> alwaysLeftOut() const;
    std::vector<std::string> leftOut() const;
    std::string titleOrPlaceholder() const;
    std::string lineOrPlaceholder() const;
    // The name a file of this title gets before any " 2": "/" and control characters made "-".
    std::string fileName() const;
    // The sentence of the file card on where the file went: the folder it is in.
    std::string savedWhere() const;

    // ---- Operations ----
    void back();
    runtime::Task<> loadPrevious();
    runtime::Task<> send();
    void saveFile();
    void saveCopyElsewhere();
    // Asks the file manager to show the saved file; when nothing shows it, says where it is.
    void revealSavedFile();
    // The size of the file this share would write, as "842 bytes" or "12 KB"; empty without one.
    std::string fileSize() const;

    ShareSession(std::shared_ptr<VennickController> controller, quendalkit::Recipe recipe, Mode mode,
                 std::optional<quendalkit::SharedSection> onlyPart,
                 std::optional<quendalkit::SharedDisplaySource> displaySource, Services services); // use make()

  private:
    std::optional<std::filesystem::path> filesFolder() const { return filesFolder(services_); }
    std::vector<std::string> candidates() const;
    quendalkit::SharedSetupExportResult run(const std::set<std::string>& parts, bool includeLanguage) const;
    std::optional<quendalkit::SharedSetup> placed() const;
    PartRow rowFor(const std::string& part) const;
    std::string offlineText() const;

    std::weak_ptr<VennickController> controller_;
    Services services_;
    Live live_; // a live section's share: how it reads this Mac again
};

// Ends a sentence with "." unless it already ends in ".", "!", "?" or "…".
std::string withFullStop(std::string_view sentence);

} // namespace vennickapp
