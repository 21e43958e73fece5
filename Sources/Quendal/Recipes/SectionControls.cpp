/*
 * Builds the row of controls under a settings section: a status naming the active recipe, a menu
 * to copy settings in, a share menu and a menu for saved copies. sectionControls decides whether a
 * section gets a row, and SectionReuse supplies the sources and works out the replaced data.
 * Copying in takes two steps: prepare reads the live part, tries the replacement and asks; apply
 * runs after the answer and writes through the save bar controller. SaveSectionCopy is the sheet
 * that stores a new copy in the preset library. Failures of the write steps are reported through
 * the save bar, while an unreadable source raises an alert.
 */
#include "Quendal/Recipes/SectionControls.h"

#include "Quendal/Seams/FieldText.h"
#include "QuendalKit/Recipes/PresetLibrary.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SaveBar/SaveBarController.h"
#include "Support/Unicode.h"
#include "ViewKit/ViewKit.h"

namespace recipesapp {

using namespace viewkit;
using Source = SectionReuse::Source;

namespace {

using support::unicode::lowercased;

// Whether two names are the same, letter case ignored.
bool sameName(std::string_view a, std::string_view b) {
    // Lower case alone would keep two encodings of one letter apart, so canonical equality is
    // tested on the result: “Café” with a single é matches “CAFÉ” written as E plus a combining
    // accent.
    return support::unicode::canonicallyEqual(support::unicode::lowercased(a), support::unicode::lowercased(b));
}

// What a row follows when the app has no display feature: nothing ever publishes.
runtime::ObservableObject& noDisplay() {
    // Static, so the returned reference stays valid for each row that observes it.
    static runtime::ObservableObject none;
    return none;
}

// Shows an alert on the main window, bringing it forward first; nothing without one.
void alertOnMainWindow(const seams::PageShellActions& shell, std::string message) {
    if (!shell) return;
    AlertRequest a;
    a.messageText = std::move(message);
    a.buttons = {AlertButton("OK")};
    shell->alertOnMainWindow(std::move(a));
}

} // namespace

std::string trimmedText(std::string_view text) { return support::unicode::trimmed(text); }

std::string rawValue(SharedSection section) { return std::string(quendalkit::sharedsection::rawValue(section)); }

// Matches section ids, not recipe parts. An id missing here gives no value, which leaves the row
// without a share button; body still picks a shelf for the remaining sections of the audio part.
std::optional<SharedSection> sharedSection(std::string_view id) {
    if (id == "audio.mic") return SharedSection::microphone;
    if (id == "input") return SharedSection::keys;
    if (id == "windows") return SharedSection::windows;
    if (id == "clipboard") return SharedSection::clipboard;
    if (id == "display") return SharedSection::display;
    return std::nullopt;
}

// Yields an empty element for “features” and for an id SectionReuse cannot be made from, so a
// caller can place the result without testing it.
Element sectionControls(const std::string& sectionID, ReuseModels models) {
    if (sectionID == "features") return Empty();
    auto reuse = SectionReuse::make(sectionID, models);
    if (!reuse) return Empty();
    return make<SectionControls>(std::move(*reuse), sharedSection(sectionID));
}

// ---- the row

SectionControls::SectionControls(SectionReuse reuse, std::optional<SharedSection> shared)
    : display(this, reuse.models().display ? reuse.models().display->observed() : noDisplay()),
      browseShelf(this, browseShelfKey), shell(this), reuse_(std::move(reuse)), shared_(shared) {}

// A part that already differed at launch is one the save bar never saves by itself.
bool SectionControls::unsaved() const {
    const auto& section = reuse_.section();
    // The two tests use different keys: edits are looked up by section id, startup parts by recipe
    // part, so sections sharing a part share the second answer. An edit still waiting counts as
    // unsaved only once a save has failed; until then the row keeps saying “Saved in”.
    return (bar->saveFailed() && bar->edits().contains(section.id)) || bar->startupParts().contains(section.recipePart);
}

// Only the display section can lock. A missing display model counts as locked, so the copy and
// replace actions stay disabled rather than run with nothing to apply to.
bool SectionControls::locked() const {
    if (reuse_.section().id != "display") return false;
    const auto& model = reuse_.models().display;
    return !model || !model->controlsEnabled() || model->busy();
}

// An empty list still shows its title, with “None yet” below. Each button holds its own copy of
// the view and the source, because it is pressed after this call has returned, and is keyed by
// source id so that two sources with one name remain separate rows.
Element SectionControls::choices(const std::string& title, const std::vector<Source>& sources) const {
    std::vector<Element> items{Text(title)};
    if (sources.empty()) items.push_back(Text("None yet"));
    for (const auto& source : sources)
        items.push_back(
            Button(support::unicode::isolated(source.name), [self = *this, source] { self.prepare(source); })
                .disabled(locked())
                .id(Key(source.id)));
    return Group(std::move(items));
}

Element SectionControls::body() const {
    const auto& section = reuse_.section();
    const auto active = recipes->active();
    const bool holds = active && active->sections.contains(section.recipePart);
    // A part a recipe switch left and the store could not put back yet holds another recipe's
    // settings: not what the recipe has saved.
    const bool notPutBack = active && recipes->unsettledParts().contains(section.recipePart);
    // The order of the tests matters: a part not put back wins over being held. For a recipe
    // called Desk, a held part reads “Saved in Desk”, or “Not saved in Desk” when unsaved() is
    // true; with no active recipe, or one lacking this part, it reads “Not in a recipe”.
    const std::string status =
        notPutBack ? "Not put back to " + support::unicode::isolated(active->name) + "’s settings"
        : holds    ? (unsaved() ? "Not saved in " : "Saved in ") + support::unicode::isolated(active->name)
                   : "Not in a recipe";
    const bool lock = locked();

    const auto saved = reuse_.savedCopies(*library);
    const auto builtIns = reuse_.builtIns(*library);

    std::vector<Element> copyFrom{choices("Other recipes", reuse_.otherRecipes(*recipes)), Divider(),
                                  choices("Saved by you", saved)};
    if (!builtIns.empty()) {
        copyFrom.push_back(Divider());
        copyFrom.push_back(choices(section.id == "input" ? "Built-in rules" : "Built-in curves", builtIns));
    }
    // Falls back to the audio shelf for a section of the audio part with no shared section of its
    // own. shared_ itself is left alone, since it also decides whether the share button appears.
    std::optional<SharedSection> shelf = shared_;
    if (!shelf && section.recipePart == "audio") shelf = SharedSection::audio;
    copyFrom.push_back(Divider());
    copyFrom.push_back(Text("From the shelf"));
    copyFrom.push_back(
        Button("Browse Vennick", [browse = *browseShelf, shelf] { browse(shelf); }).disabled(!*browseShelf));

    std::vector<Element> actions{Button("Save a copy to reuse", [a = *shell, reuse = reuse_] {
                                     if (a) a->presentSheet(make<SaveSectionCopy>(reuse));
                                 }).disabled(lock)};
    // Offers at most one Update item, for the first saved copy that canUpdate accepts: if the
    // second and third of three qualify, only the second is shown. It asks the same question as
    // the Replace menu.
    for (const auto& source : saved) {
        if (!reuse_.canUpdate(source, *library)) continue;
        actions.push_back(Button("Update “" + support::unicode::isolated(source.name) + "”", [self = *this, source] {
                              self.confirmReplacement(source);
                          }).disabled(lock));
        break;
    }
    std::vector<Element> replace;
    // Lists each saved copy without the canUpdate test, so copies that get no Update item can
    // still be overwritten from here.
    for (const auto& source : saved)
        replace.push_back(Button(support::unicode::isolated(source.name), [self = *this, source] {
                              self.confirmReplacement(source);
                          }).id(Key(source.id)));
    actions.push_back(Menu("Replace a saved copy", std::move(replace)).disabled(saved.empty() || lock));
    // Not tied to the lock, as it touches no section settings.
    if (!active)
        actions.push_back(Button("Make a recipe", [a = *shell] {
            if (a) a->newRecipe();
        }));

    return HStack(center, 8,
                  {
                      Text(status)
                          .font(Brand::caption)
                          .foregroundStyle(notPutBack ? StatusChip::textColor(StatusChip::bad) : Color::secondary())
                          .lineLimit(1)
                          .layoutPriority(1),
                      Spacer(),
                      Menu("Copy from", std::move(copyFrom)).fixedSize(),
                      shared_ ? make<ShareSectionButton>(*shared_) : Empty(),
                      Menu(Image("ellipsis.circle"), std::move(actions))
                          .menuStyle(MenuStyle::borderlessButton)
                          .menuIndicator(false)
                          .fixedSize()
                          .accessibilityLabel("More actions for " + section.title),
                  });
}

// Changes nothing itself: it checks that the source can be applied to the live settings, then
// asks. The trial result serves only to word the question.
void SectionControls::prepare(const Source& source) const {
    const auto& section = reuse_.section();
    const std::optional<std::string> device = reuse_.equalizerDevice();
    auto parts = recipes->snapshot({section.recipePart}, false);
    auto it = parts.find(section.recipePart);
    // A part absent from the snapshot becomes an empty value and ends in the same alert as a
    // source that cannot be applied.
    std::optional<Data> live = it == parts.end() ? std::nullopt : std::optional<Data>(it->second);
    std::optional<Data> candidate = live ? reuse_.replacing(*live, source, device) : std::nullopt;
    if (!live || !candidate) {
        alertOnMainWindow(*shell, "Could not read “" + support::unicode::isolated(source.name) + "”");
        return;
    }
    const auto active = recipes->active();
    const std::optional<std::string> recipeName = active ? std::optional<std::string>(active->name) : std::nullopt;
    const bool alreadySaved = active && active->sections.contains(section.recipePart);

    // The request freezes what the question is about. The recipe id and equalizer device are those
    // read now, so switching recipe or device while the question is open does not redirect the
    // answer.
    CopyRequest request;
    request.source = source;
    request.recipeID = recipes->activeID();
    request.title = "Use “" + support::unicode::isolated(source.name) + "” in " +
                    (recipeName ? support::unicode::isolated(*recipeName) : "your settings") + "?";
    request.message = reuse_.confirmation(source, recipeName, alreadySaved, live, candidate);
    request.device = device;
    if (!*shell) return;
    (*shell)->confirm(request.title, request.message, "Use it", [self = *this, request] { self.apply(request); });
}

void SectionControls::apply(const CopyRequest& request) const {
    const auto& section = reuse_.section();
    // Read before the copy, because copySection only reports success or not; a changed value
    // afterwards tells a failed write from a copy that was refused for another reason.
    const auto failuresBefore = recipes->writeFailures();
    // The replacement is worked out again from the data handed in here, not taken from the trial
    // in prepare, so settings changed while the question was open are not overwritten with a stale
    // result.
    const bool copied = bar->copySection(section.id, request.recipeID, [reuse = reuse_, request](const Data& current) {
        return reuse.replacing(current, request.source, request.device);
    });
    if (!copied) {
        // A write that failed left the section and the recipe as they were: said so.
        if (recipes->writeFailures() != failuresBefore)
            bar->setProblem("Could not copy " + lowercased(section.title) + ". " +
                            std::string(quendalkit::RecipeStore::kCouldNotSave));
        else bar->setProblem("Could not copy " + lowercased(section.title) + ". Open Copy from and try again.");
        return;
    }
    // The display section records no selection in the preset library. For the others, a source
    // without a library entry passes an empty id instead of skipping the call.
    if (section.id == "display") return;
    std::optional<quendalkit::PresetID> id;
    if (request.source.entry) id = request.source.entry->id;
    library->select(id, quendalkit::PresetLocation(section.id));
}

void SectionControls::confirmReplacement(const Source& source) const {
    const std::string text = "Replace “" + support::unicode::isolated(source.name) + "” with your current " +
                             lowercased(reuse_.section().title) + " settings?";
    // Captured as plain pointers, so the library and the save bar controller must still exist when
    // Replace is pressed.
    quendalkit::PresetLibrary* lib = &library.get();
    quendalkit::SaveBarController* saveBar = &bar.get();
    if (!*shell) return;
    (*shell)->confirm("Replace saved copy?", text, "Replace",
                      [reuse = reuse_, source, lib, saveBar] { reuse.replaceCopy(source, *lib, *saveBar); });
}

// ---- the save-a-copy sheet

SaveSectionCopy::SaveSectionCopy(SectionReuse reuse) : dismiss(this, env::dismiss), reuse_(std::move(reuse)) {}

// Compares against both saved and built-in names after trimming, so “ Desk ” collides with “desk”.
// An empty name is not reported as taken; the Save button is disabled for it separately.
bool SaveSectionCopy::nameTaken() const {
    const std::string trimmed = trimmedText(*name);
    if (trimmed.empty()) return false;
    auto taken = [&](const std::vector<Source>& sources) {
        for (const auto& s : sources)
            if (sameName(s.name, trimmed)) return true;
        return false;
    };
    return taken(reuse_.savedCopies(*library)) || taken(reuse_.builtIns(*library));
}

void SaveSectionCopy::save() const {
    // The name is tested again because the library may have changed since body last ran. A taken
    // name stops before saveCopy, so nothing is written.
    if (!nameTaken() && reuse_.saveCopy(trimmedText(*name), *notes, *library)) {
        (*dismiss)();
        return;
    }
    // The sheet closes on failure too, so the message goes to the save bar, where it outlasts the
    // sheet. The display section always gets the general message.
    if (library->preservesUnreadableFile() && reuse_.section().id != "display")
        bar->setProblem("Norvane couldn’t read your saved copies. The original file was kept.");
    else bar->setProblem("Could not save the copy.");
    (*dismiss)();
}

Element SaveSectionCopy::body() const {
    // Computed once for both uses, so the warning and the disabled Save button agree.
    const bool taken = nameTaken();
    const bool isDisplay = reuse_.section().id == "display";
    return VStack(leading, 12,
                  {
                      Text("Save a copy to reuse").font(Font::system(20, FontWeight::semibold, FontDesign::rounded)),
                      TextField("Name", seams::asItRuns(name.binding())).textFieldStyle(TextFieldStyle::roundedBorder),
                      isDisplay ? TextField("Notes (optional)", seams::asItRuns(notes.binding()))
                                      .textFieldStyle(TextFieldStyle::roundedBorder)
                                : Empty(),
                      taken ? Text("A saved copy already has that name. Choose another name.").font(Brand::caption)
                            : Empty(),
                      HStack(center,
                             {
                                 Spacer(),
                                 Button("Cancel", [self = *this] { (*self.dismiss)(); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::secondary))
                                     .keyboardShortcut(KeyboardShortcut::cancelAction()),
                                 Button("Save", [self = *this] { self.save(); })
                                     .buttonStyle(BrandButtonStyle(BrandButtonStyle::primary))
                                     .keyboardShortcut(KeyboardShortcut::defaultAction())
                                     .disabled(trimmedText(*name).empty() || taken),
                             }),
                  })
        .padding(24)
        .frame(440, std::nullopt, Alignment::leading());
}

// ---- the share button

ShareSectionButton::ShareSectionButton(SharedSection section) : share(this, shareSectionKey), section_(section) {}

Element ShareSectionButton::body() const {
    // Publishing goes through the share flow, which the shell hands in through shareSectionKey;
    // without it the menu is shown disabled.
    const auto start = *share;
    // A local copy lets the button actions capture the value itself rather than a pointer to this
    // view.
    const SharedSection section = section_;
    return Menu("Share",
                {
                    Button("Publicly on Vennick", [start, section] { start(section, ShareMode::share()); }),
                    Button("As a file", [start, section] { start(section, ShareMode::file()); }),
                })
        .fixedSize()
        .disabled(!start)
        .accessibilityLabel("Share " + quendalkit::sharedsection::title(section_));
}

} // namespace recipesapp
