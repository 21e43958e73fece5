/*
 * Turns one recipe, or one live section of the app, into a shared setup and sends it to the venue
 * or saves it as a file. `make` builds a session and runs `rebuild`, which exports each candidate
 * part alone for its row and then the chosen parts together; the checks, lists and later steps
 * read those stored results, so a change to the parts or the typing language has to run `rebuild`
 * again. `send` moves the step to sending, then to the result or back to describe with a message,
 * while `saveFile` goes straight to the result. The controller is held weakly, so each operation
 * that needs it locks it first and copes when it is gone.
 */
#include "Quendal/Vennick/ShareSession.h"
#include "Support/Unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "Quendal/Vennick/VennickController.h"
#include "QuendalKit/OutsideWrites.h"
#include "QuendalKit/Recipes/Gear.h"
#include "QuendalKit/Recipes/RecipeStore.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "QuendalKit/Vennick/ShareDigest.h"
#include "QuendalKit/Vennick/ShareFields.h"
#include "QuendalKit/Vennick/ShelfFailure.h"
#include "QuendalKit/Vennick/VennickWords.h"
#include "Runtime/Runtime.h"
#include "Support/ByteCount.h"
#include "Support/Files.h"
#include "Support/JSONValue.h"

namespace vennickapp {

using quendalkit::SharedSection;
using quendalkit::SharedSetupViolation;
using quendalkit::ShelfFailure;
namespace fields = quendalkit::ShareFields;
namespace files = support::files;

namespace {

// What a shared-setup file is written to before it takes its name: ".share-<UUID>.tmp".
constexpr std::string_view temporaryPrefix = ".share-";
constexpr std::string_view temporarySuffix = ".tmp";

// Strips ASCII blanks at both ends. In "  My desk\n" the first kept index is 2 and the last is 8,
// so 8 - 2 + 1 = 7 characters stay. Text made only of blanks becomes empty, which the placeholder
// functions below test for.
std::string trimmedText(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(space);
    return std::string(text.substr(first, last - first + 1));
}

// A part not named here gets an empty detail, so a new shared part needs its own sentence added.
std::string partDetail(std::string_view part) {
    if (part == "audio")
        return "Equalizer, output effects, microphone input and speaker keep-awake. Only plugin names are included";
    if (part == "microphone") return "Gain, high-pass, gate, compressor and equalizer. Plugins are named, not included";
    if (part == "windows") return "Layouts and shortcuts";
    if (part == "keys") return "Key and mouse rules, and key changes";
    if (part == "clipboard") return "Settings only";
    if (part == "display") return "Brightness, contrast, color and sharpness for one monitor";
    return {};
}

// The recipe part key each shared part is read from.
std::string_view recipeKeyOf(std::string_view part) {
    // One recipe section can back two shared parts: a recipe with an "audio" section passes the
    // test in `candidates` for "audio" and for "microphone" alike. Parts not listed here use their
    // own name as the key.
    if (part == "microphone") return "audio";
    if (part == "keys") return "input";
    return part;
}

// Fixed wording, not worked out from the recipe: three lines common to all sections, then those of
// the section itself. It has to be kept in step by hand with what the export drops.
std::vector<std::string> sectionLeftOut(SharedSection section) {
    std::vector<std::string> out{"Your other settings and saved copies", "Serial numbers and device identifiers",
                                 "Names you gave your gear"};
    switch (section) {
    case SharedSection::audio:
        out.insert(out.end(), {"App volumes and the apps on your Mac", "Plugin files and settings"});
        break;
    case SharedSection::microphone: out.push_back("Plugin files and settings"); break;
    case SharedSection::keys:
        out.insert(out.end(),
                   {"Text that rules type, app launch rules, web addresses and shell commands", "Rule names"});
        break;
    case SharedSection::windows: break;
    case SharedSection::clipboard:
        out.insert(out.end(), {"Clipboard history and snippets", "The apps you added to the ignore list"});
        break;
    case SharedSection::display: out.push_back("Saved display names and notes"); break;
    }
    return out;
}

// Writes a new file in `folder` under the first free form of `name`, never replacing one: the
// bytes go to a temporary file first, which is then moved to a name that nothing holds; when
// another writer takes that name in the meantime, the next one is tried.
std::optional<std::filesystem::path> writeNewFile(const std::filesystem::path& folder, std::string_view name,
                                                  std::string_view bytes) {
    // The temporary file sits in the target folder itself, so the later move is a rename within
    // one folder and not a copy across disks. The random UUID keeps two writers from sharing a
    // temporary name.
    const std::filesystem::path temporary =
        folder / (std::string(temporaryPrefix) + support::UUID::random().string() + std::string(temporarySuffix));
    if (!files::writeExclusive(temporary, bytes, 0644)) return std::nullopt;
    // Names lost to another writer during this call. They stay ruled out even if that writer's
    // file is gone again when the next name is looked for.
    std::set<std::filesystem::path> taken;
    // The bound keeps a folder where other writers keep taking names from holding this loop
    // forever.
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto target = quendalkit::SharedSetupFiles::freeURL(
            folder, name, [&taken](const std::filesystem::path& p) { return taken.contains(p) || files::exists(p); });
        if (!target) break;
        // The existence test above is just a first guess, since a file can appear between it and
        // this move. The move itself refuses to replace, and so settles who owns the name.
        const auto moved = files::moveNoReplace(temporary, *target);
        if (moved) return *target;
        // Only a name that was taken is worth another try. Any other error ends the loop, and the
        // temporary file is removed below.
        if (moved.error().code != EEXIST) break;
        taken.insert(*target);
    }
    ::unlink(temporary.c_str());
    return std::nullopt;
}

} // namespace

// Gives callers outside this source file the local helper. The namespace has to be spelled out, as
// the bare name would find this method again and recurse without end.
std::optional<std::filesystem::path> ShareSession::writeNewFile(const std::filesystem::path& folder,
                                                                std::string_view name, std::string_view bytes) {
    return vennickapp::writeNewFile(folder, name, bytes);
}

// Missing service callbacks count as an empty environment and an empty home. There is no folder
// only when the home is empty and QUENDAL_DATA_DIR is unset or empty too; either one alone is
// enough to go on.
std::optional<std::filesystem::path> ShareSession::filesFolder(const Services& services) {
    const auto env = services.environment ? services.environment() : quendalkit::SharedSetupFiles::Environment{};
    const auto home = services.home ? services.home() : std::filesystem::path();
    const auto given = env.find("QUENDAL_DATA_DIR");
    if (home.empty() && (given == env.end() || given->second.empty())) return std::nullopt;
    return quendalkit::SharedSetupFiles::folder(env, home);
}

// Clears what `writeNewFile` leaves when the app ends between writing the temporary file and
// moving it. A write still under way has the same form of name, so this belongs at a time when no
// save is running. A folder that can't be read ends the loop without throwing, and the count so
// far is returned.
std::size_t ShareSession::removeUnfinishedFiles(const std::filesystem::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(temporaryPrefix) || !name.ends_with(temporarySuffix)) continue;
        // Cuts out the part between prefix and suffix. The two can't overlap, so the lengths never
        // go below zero: the shortest name that gets here, ".share-.tmp", leaves 11 - 7 - 4 = 0
        // characters, and a UUID in its usual text form leaves 36.
        const std::string_view id = std::string_view(name).substr(
            temporaryPrefix.size(), name.size() - temporaryPrefix.size() - temporarySuffix.size());
        // Only what this app names so: another program's file stays.
        if (!support::UUID::parse(id)) continue;
        std::error_code typeError;
        // `is_regular_file` follows links, so a link to a regular file would pass it; the second
        // test keeps links out.
        if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
        // A file that can't be removed is just not counted, and the loop goes on to the next.
        if (files::removeFile(it->path())) ++removed;
    }
    return removed;
}

// Adds a full stop unless the sentence already ends in a closing mark: "Saved" becomes "Saved."
// while "Done!" stays. The marks are strings and not characters because "…" takes several bytes in
// UTF-8. An empty sentence comes back as ".".
std::string withFullStop(std::string_view sentence) {
    std::string out(sentence);
    for (std::string_view end : {".", "!", "?", "…"})
        if (out.ends_with(end)) return out;
    return out + ".";
}

// Sessions should come from here and not straight from the constructor, which leaves the chosen
// parts, the rows and the export unfilled until `rebuild(true)` has run.
std::shared_ptr<ShareSession> ShareSession::make(std::shared_ptr<VennickController> controller,
                                                 quendalkit::Recipe recipe, Mode mode,
                                                 std::optional<SharedSection> onlyPart,
                                                 std::optional<quendalkit::SharedDisplaySource> displaySource,
                                                 Services services) {
    auto s = std::make_shared<ShareSession>(std::move(controller), std::move(recipe), std::move(mode), onlyPart,
                                            std::move(displaySource), std::move(services));
    s->rebuild(true);
    return s;
}

ShareSession::ShareSession(std::shared_ptr<VennickController> controller, quendalkit::Recipe r, Mode m,
                           std::optional<SharedSection> only, std::optional<quendalkit::SharedDisplaySource> display,
                           Services services)
    : id(support::UUID::random()), recipe(std::move(r)), mode(std::move(m)), onlyPart(only),
      displaySource(std::move(display)), controller_(controller), services_(std::move(services)) {
    // An update starts from the title it was shared under, which may differ from the recipe's
    // present name.
    title.set(mode.kind == Mode::Kind::update && mode.record ? mode.record->title : recipe.name);
    if (controller) handleText.set(controller->handle().value_or(std::string()));
}

// ---- Live sections

quendalkit::Recipe ShareSession::sectionRecipe(SharedSection section, const quendalkit::PartMap& live,
                                               std::vector<quendalkit::DeviceSignature> gear) {
    // Wraps one live part in a recipe so that a section goes through the same export as a stored
    // recipe. If `live` lacks the section's key, the recipe has no parts, and the export has
    // nothing to take from it.
    const std::string key(quendalkit::sharedsection::recipePart(section));
    quendalkit::PartMap only;
    if (auto it = live.find(key); it != live.end()) only.emplace(key, it->second);
    return quendalkit::Recipe::make(quendalkit::VennickWords::partTitle(quendalkit::sharedsection::rawValue(section)),
                                    "fork.knife", std::move(gear), std::move(only), false,
                                    quendalkit::Date{runtime::clock().now()});
}

// Reads the live section once and opens the sheet on that reading; later changes are noticed by
// `checkCurrent` and not followed. Without a controller there is nobody to hold the session, so
// nothing is opened.
std::shared_ptr<ShareSession> ShareSession::startSharing(SharedSection section,
                                                         std::shared_ptr<VennickController> controller, Mode mode,
                                                         const Live& live, Services services) {
    if (!controller) return nullptr;
    const std::string key(quendalkit::sharedsection::recipePart(section));
    quendalkit::PartMap data = live.snapshot ? live.snapshot({key}) : quendalkit::PartMap{};
    std::optional<quendalkit::SharedDisplaySource> source;
    if (section == SharedSection::display) {
        // A checkpoint without values counts as none. The source then stays unset and the part
        // keeps whatever the snapshot gave.
        auto checkpoint = live.displayCheckpoint ? live.displayCheckpoint() : std::nullopt;
        if (checkpoint && !checkpoint->values.empty()) {
            source = std::move(checkpoint);
            // The part names the one display source the session exports with.
            const std::string preset = quendalkit::VennickWords::partTitle("display");
            // The preset name written here has to be the same title that `run` uses as the key of
            // its display map, or the export could not match the part to its source.
            const std::string bytes = support::json::encoded(
                support::JSONValue(support::JSONObject::fromMembers({{"preset", preset}})), false);
            if (bytes.empty()) data.erase("display");
            else data["display"] = support::Data(bytes);
        }
    }
    // Of the connected gear, just the kinds this section uses travel with the recipe.
    std::vector<quendalkit::DeviceSignature> gear;
    if (live.gear)
        for (auto& d : live.gear())
            if (quendalkit::sharedsection::usesGear(section, d.kind)) gear.push_back(std::move(d));
    auto session = make(controller, sectionRecipe(section, data, std::move(gear)), std::move(mode), section,
                        std::move(source), std::move(services));
    // Kept for `checkCurrent`, which reads the section again through these callbacks. `make` knows
    // nothing of them, so they are set before the controller gets the session.
    session->live_ = live;
    // The window is brought up first because the sheet is presented on it once the controller
    // holds the session.
    if (session->services_.showWindow) session->services_.showWindow();
    controller->setSharing(session);
    return session;
}

// ---- Rows and export

std::vector<std::string> ShareSession::candidates() const {
    // A section share has this one candidate even when the live reading held no data; `rowFor`
    // then finds out whether the row is empty. For a recipe, the order of the table below becomes
    // the order of the rows.
    if (onlyPart) return {std::string(quendalkit::sharedsection::rawValue(*onlyPart))};
    std::vector<std::string> out;
    for (std::string_view part : quendalkit::SharedSetupTable::parts)
        if (recipe.sections.contains(std::string(recipeKeyOf(part)))) out.emplace_back(part);
    return out;
}

// Every stored row and export comes through here. Placeholders stand in for a blank title or line,
// so the parts can be checked before the user has typed anything.
quendalkit::SharedSetupExportResult ShareSession::run(const std::set<std::string>& parts, bool includeLanguage) const {
    std::map<std::string, quendalkit::SharedDisplaySource> display;
    // The session's own display source wins over the controller's. With neither, the map stays
    // empty.
    if (displaySource) display.emplace(quendalkit::VennickWords::partTitle("display"), *displaySource);
    else if (auto c = controller_.lock()) display = c->displaySources();
    return quendalkit::SharedSetupExport::exportRecipe(titleOrPlaceholder(), lineOrPlaceholder(), recipe, parts,
                                                       display, includeLanguage);
}

// Exports the part on its own, so what is left out or wrong can be laid to this row and not to
// another part. The typing language is kept off here because it belongs to no row.
ShareSession::PartRow ShareSession::rowFor(const std::string& part) const {
    const auto one = run({part}, false);
    PartRow row;
    row.part = part;
    for (const auto& r : one.removed)
        if (!r.part || *r.part == part) row.left.push_back(r.summary());
    row.left.insert(row.left.end(), one.adjusted.begin(), one.adjusted.end());
    // A row is empty when the export failed and each violation is about "parts", meaning that
    // nothing was left to share. One violation on another line makes it a real problem instead,
    // and the row keeps the list.
    row.empty = !one.setup && !one.violations.empty() &&
                std::all_of(one.violations.begin(), one.violations.end(),
                            [](const SharedSetupViolation& v) { return v.line == "parts"; });
    // An empty row carries no violations, so it shows as having nothing to share and does not turn
    // up in `blocking`.
    if (!row.empty) row.violations = one.violations;
    row.detail = partDetail(part);
    return row;
}

// Recomputes the rows and the combined export from the present choice. Every change to that choice
// must end here, since `canContinue`, `placed` and the lists read the stored results.
void ShareSession::rebuild(bool initial) {
    const auto parts = candidates();
    if (initial) {
        // The first choice of parts: the single part of a section share, the parts of the last
        // share for an update, and otherwise everything but the clipboard, which the user has to
        // turn on.
        std::set<std::string> on;
        for (const auto& p : parts) {
            if (onlyPart) on.insert(p);
            else if (mode.kind == Mode::Kind::update) {
                if (mode.record &&
                    std::find(mode.record->parts.begin(), mode.record->parts.end(), p) != mode.record->parts.end())
                    on.insert(p);
            } else if (p != "clipboard") on.insert(p);
        }
        partsOn.set(std::move(on));
    }
    std::vector<PartRow> built;
    built.reserve(parts.size());
    for (const auto& p : parts) built.push_back(rowFor(p));
    std::optional<quendalkit::SharedSetupExportResult> result;
    // With no part chosen the export stays unset, which `canContinue` takes as not ready. The
    // typing language goes in only when this session may include it and the user asked for it.
    if (!partsOn.get().empty()) result = run(partsOn.get(), canIncludeTypingLanguage() && includeTypingLanguage.get());
    // Rows get a `changed` mark only once `loadPrevious` has stored the earlier setup; until then
    // it stays unset, which is not the same as unchanged.
    if (mode.kind == Mode::Kind::update && previous.get() && result && result->setup) {
        const auto& before = previous.get()->settings;
        const auto& after = result->setup->settings;
        for (auto& row : built) {
            const auto b = before.find(row.part);
            const auto a = after.find(row.part);
            // Missing on one side only counts as a change, and missing on both does not. With a
            // part in the old setup but not in the new one, the test reads false != true, so the
            // row has changed.
            if (b == before.end() || a == after.end()) row.changed = (b == before.end()) != (a == after.end());
            else row.changed = !(b->second == a->second);
        }
    }
    rows.set(std::move(built));
    exported.set(std::move(result));
    // Which rows are empty is known only after the first pass. They are switched off and
    // everything is built again: with audio and windows on and windows empty, the second pass
    // exports audio alone. It runs with `initial` false, so it goes no deeper.
    if (initial) {
        auto on = partsOn.get();
        for (const auto& row : rows.get())
            if (row.empty) on.erase(row.part);
        partsOn.set(std::move(on));
        rebuild(false);
    }
}

void ShareSession::setPart(const std::string& part, bool on) {
    // A section share consists of its one part, so that part can't be switched.
    if (onlyPart) return;
    auto set = partsOn.get();
    if (on) set.insert(part);
    else set.erase(part);
    partsOn.set(std::move(set));
    rebuild(false);
}

void ShareSession::setIncludeTypingLanguage(bool on) {
    includeTypingLanguage.set(on);
    rebuild(false);
}

// ---- Derived

std::string ShareSession::headline() const {
    // A section share is headed by its part's title, for a new share and an update alike; a file
    // keeps the general heading.
    if (mode.kind != Mode::Kind::file && onlyPart)
        return "Share " + quendalkit::VennickWords::partTitle(quendalkit::sharedsection::rawValue(*onlyPart));
    switch (mode.kind) {
    case Mode::Kind::share: return "What goes into your vennick";
    case Mode::Kind::file: return "What goes into the file";
    case Mode::Kind::update: return "Share the update";
    }
    return {};
}

// Only a new share asks for a handle. With the controller gone the answer is yes, as no known
// handle can be read.
bool ShareSession::needsHandle() const {
    if (mode.kind != Mode::Kind::share) return false;
    auto c = controller_.lock();
    return !c || !c->handle();
}

// Problems in a part that is switched off don't hold the flow up, so turning off the part at fault
// is one way to go on.
std::vector<SharedSetupViolation> ShareSession::blocking() const {
    std::vector<SharedSetupViolation> out;
    for (const auto& row : rows.get())
        if (partsOn.get().contains(row.part)) out.insert(out.end(), row.violations.begin(), row.violations.end());
    return out;
}

bool ShareSession::canContinue() const {
    // The export can be present and still hold no setup, when it ended in violations, so both are
    // tested.
    return !outdated.get() && !partsOn.get().empty() && blocking().empty() && exported.get() && exported.get()->setup;
}

// Looks whether the source changed after the sheet was opened. It returns true just on the call
// that finds the change; that call sets `outdated`, which stops `canContinue` from then on. During
// sending and on the result step it does nothing, as the setup has already been taken.
bool ShareSession::checkCurrent() {
    if (outdated.get() || busy.get() || (step.get() != Step::goes && step.get() != Step::describe)) return false;
    const auto becomes = [this](std::string_view text) {
        outdated.set(std::string(text));
        return true;
    };
    auto c = controller_.lock();
    std::optional<quendalkit::Recipe> now;
    if (onlyPart && *onlyPart == SharedSection::display) {
        // The display part only names its source: the monitor's values are what it shares.
        if (!live_.displayCheckpoint) return false;
        auto read = live_.displayCheckpoint();
        // Treats a checkpoint without values as none, the same way `startSharing` does; otherwise
        // a session opened without a source would look changed at once.
        if (read && read->values.empty()) read.reset();
        return read != displaySource && becomes(sectionChanged);
    }
    if (onlyPart) {
        if (!live_.snapshot) return false;
        const std::string key(quendalkit::sharedsection::recipePart(*onlyPart));
        // The session's own devices are passed in again, so gear plugged in or out since the start
        // does not count as a change of the section.
        now = sectionRecipe(*onlyPart, live_.snapshot({key}), recipe.devices);
    } else {
        const quendalkit::RecipeStore* store = c ? c->recipeStore() : nullptr;
        if (!store) return false;
        now = store->recipe(recipe.id);
        // The recipe is no longer in the store, which counts as a change.
        if (!now) return becomes(recipeChanged);
    }
    // Only what a share of either would hold counts (a mixer level the share leaves out does not).
    std::map<std::string, quendalkit::SharedDisplaySource> display;
    if (displaySource) display.emplace(quendalkit::VennickWords::partTitle("display"), *displaySource);
    else if (c) display = c->displaySources();
    // Both recipes are exported with the same title, line, display sources and language setting,
    // so a difference can come only from the recipes themselves.
    const auto shared = [&](const quendalkit::Recipe& r) {
        return quendalkit::SharedSetupExport::exportRecipe("-", "-", r, std::nullopt, display, true).setup;
    };
    // Two exports that both yield no setup compare as equal, so a recipe that could not be shared
    // before and still can't is not called changed.
    if (shared(*now) == shared(recipe)) return false;
    return becomes(onlyPart ? sectionChanged : recipeChanged);
}

// An unset `changed` mark counts as no change, so before the earlier setup is loaded only the
// choice of parts can tell.
bool ShareSession::changedAnything() const {
    for (const auto& row : rows.get())
        if (partsOn.get().contains(row.part) && row.changed == true) return true;
    // Adding or dropping a part is an update too: a record with audio and keys against a present
    // choice of audio alone gives true, even when audio itself is the same.
    if (mode.kind == Mode::Kind::update && mode.record) {
        const std::set<std::string> before(mode.record->parts.begin(), mode.record->parts.end());
        return before != partsOn.get();
    }
    return false;
}

// An update needs a valid title and some change, but neither the line nor the handle is checked
// for it. A new share needs all three fields in order, the handle only while the venue controller
// knows none.
bool ShareSession::canSend() const {
    if (!canContinue()) return false;
    if (fields::titleProblem(title.get())) return false;
    if (mode.kind == Mode::Kind::update) return changedAnything();
    if (fields::lineProblem(line.get())) return false;
    return !needsHandle() || !fields::handleProblem(handleText.get());
}

std::vector<SharedSetupViolation> ShareSession::typingLanguageProblems() const {
    std::vector<SharedSetupViolation> out;
    if (!exported.get()) return out;
    // A prefix test, so problems on a line below "typingLanguage" are found as well as those on
    // the line itself.
    for (const auto& v : exported.get()->violations)
        if (v.line.starts_with("typingLanguage")) out.push_back(v);
    return out;
}

// Reads the exported setup and not the recipe, so the tags name the gear that really goes along,
// and there are none while the export fails.
std::vector<std::string> ShareSession::gearTags() const {
    std::vector<std::string> out;
    if (!exported.get() || !exported.get()->setup) return out;
    for (const auto& g : exported.get()->setup->relevantGear()) out.push_back(g.model);
    return out;
}

std::vector<std::string> ShareSession::alwaysLeftOut() const {
    if (onlyPart) return sectionLeftOut(*onlyPart);
    return {quendalkit::SharedSetupExport::alwaysLeftOut.begin(), quendalkit::SharedSetupExport::alwaysLeftOut.end()};
}

std::vector<std::string> ShareSession::leftOut() const {
    std::vector<std::string> out;
    if (const auto& e = exported.get()) {
        for (const auto& r : e->removed) out.push_back(r.summary());
        out.insert(out.end(), e->adjusted.begin(), e->adjusted.end());
    }
    // Matters only for a recipe that holds a typing language. A file lists it as left out while
    // the switch is off; the other modes can't carry it and point to the setup file instead.
    if (recipe.inputSourceID) {
        if (mode.kind == Mode::Kind::file) {
            if (!includeTypingLanguage.get()) out.push_back("Typing language");
        } else {
            out.push_back("Typing language is available when you send a setup file.");
        }
    }
    return out;
}

// Stands in for a blank title in exports and file names. `canSend` and `saveFile` check the raw
// field, so this word does not hide a missing title from them.
std::string ShareSession::titleOrPlaceholder() const {
    auto t = trimmedText(title.get());
    return t.empty() ? std::string("Setup") : t;
}

std::string ShareSession::lineOrPlaceholder() const {
    auto t = trimmedText(line.get());
    return t.empty() ? std::string("A shared setup.") : t;
}

// Cleans the name without looking at the disk: the test says that no name is taken. `saveFile` may
// therefore end up with another name when this one already exists in the folder.
std::string ShareSession::fileName() const {
    // The name a saved file gets, as the file folder's free-name rule cleans it.
    const auto free = quendalkit::SharedSetupFiles::freeURL(
        "/", titleOrPlaceholder() + "." + std::string(quendalkit::SharedSetupFile::fileExtension),
        [](const std::filesystem::path&) { return false; });
    return free ? free->filename().string() : std::string();
}

std::string ShareSession::savedWhere() const {
    const auto home = services_.home ? services_.home() : std::filesystem::path();
    // Before a save this is the folder a file would go to; afterwards it is the one the file
    // really went to.
    const auto folder = savedFile.get() ? std::optional(savedFile.get()->parent_path()) : filesFolder();
    if (!folder) return std::string(notSaved);
    if (!home.empty() && *folder == home / "Norvane")
        return "Saved in the Norvane folder in your home folder. Move it wherever you like.";
    return "Saved in the “" + support::unicode::isolated(folder->filename().string()) + "” folder, in " +
           support::unicode::isolated(folder->parent_path().string()) + ". Move it wherever you like.";
}

// The stored export carries the title and line as they stood at the last `rebuild`. Typing does
// not run that again, so the present texts are put in here, just before sending, saving or
// measuring.
std::optional<quendalkit::SharedSetup> ShareSession::placed() const {
    if (!exported.get() || !exported.get()->setup) return std::nullopt;
    auto setup = *exported.get()->setup;
    setup.title = titleOrPlaceholder();
    setup.line = lineOrPlaceholder();
    return setup;
}

std::string ShareSession::offlineText() const {
    auto c = controller_.lock();
    return ShelfFailure::offline(c ? c->client().transport()->host() : std::string()).message();
}

// ---- Operations

void ShareSession::back() {
    message.set(std::nullopt);
    errors.set({});
    step.set(Step::goes);
}

// Fetches the setup as the venue has it, so that an update can mark which rows changed. On failure
// the flow stays usable, with no marks on the rows.
runtime::Task<> ShareSession::loadPrevious() {
    if (mode.kind != Mode::Kind::update || !mode.record) co_return;
    // Holds the session for the length of the wait, since the sheet may be closed and let go of it
    // before the answer comes.
    auto self = shared_from_this();
    auto c = controller_.lock();
    if (!c) co_return;
    std::optional<quendalkit::ShelfItem> item;
    try {
        // Named first: g++ 12 destroys a capturing temporary of a co_await expression twice.
        quendalkit::PassBody<quendalkit::ShelfItem> call = [id = mode.record->vennickId](quendalkit::ShelfClient client,
                                                                                         std::string pass) {
            return client.item(std::move(pass), id);
        };
        item = co_await c->withPass<quendalkit::ShelfItem>(std::move(call));
    } catch (const ShelfFailure& f) {
        message.set(f.message());
        co_return;
    } catch (const runtime::CancelledError&) {
        // Cancelling has to reach the caller, so it is caught ahead of the catch-all below, which
        // would swallow it.
        throw;
    } catch (...) {
        co_return;
    }
    previous.set(quendalkit::SharedSetup::fromJSON(item->document));
    // Fills the line only when it is blank, so that text typed while the answer was on its way is
    // not lost.
    if (line.get().empty()) line.set(item->card.line);
    rebuild(false);
}

// Sends a new share or an update and records the result. Every way out after `busy` is set has to
// clear it again, or the session would refuse any further send.
runtime::Task<> ShareSession::send() {
    auto self = shared_from_this();
    auto c = controller_.lock();
    // Checked again here although the button depends on the same rules, because the state can have
    // changed since it was drawn. `busy` keeps a second press from sending twice.
    if (!c || !canSend() || busy.get()) co_return;
    auto setup = placed();
    if (!setup) co_return;
    busy.set(true);
    message.set(std::nullopt);
    errors.set({});
    handleProblem.set(std::nullopt);
    step.set(Step::sending);
    // The limits are tested on the finished setup, with the user's own title and line in it, and
    // before anything is noted or sent.
    if (!quendalkit::SharedSetupLimits::check(*setup).ok()) {
        step.set(Step::describe);
        message.set(std::string(limitsBroken));
        busy.set(false);
        co_return;
    }
    const bool updating = mode.kind == Mode::Kind::update && mode.record;
    std::optional<std::string> handle;
    if (needsHandle()) handle = fields::normalizedHandle(handleText.get());
    // A new share is noted in vennick.json before it goes, so that one the venue takes while
    // its answer is never recorded here is still known as this recipe's (an update has its record).
    std::optional<support::UUID> held;
    if (!updating) {
        quendalkit::PendingShare pending;
        // A section's recipe is put together by `sectionRecipe` and not taken from the recipe
        // store, so its id would lead nowhere and is left out.
        if (!onlyPart) pending.recipeID = recipe.id;
        pending.title = setup->title;
        pending.line = setup->line;
        pending.parts = setup->parts;
        pending.digest = quendalkit::ShareDigest::of(*setup);
        held = c->holdShare(std::move(pending));
        // If the note can't be kept, nothing is sent, since a share taken by the venue could then
        // go unknown here.
        if (!held) {
            step.set(Step::describe);
            message.set(std::string(notNoted));
            busy.set(false);
            co_return;
        }
    }
    // The outcome is carried out of the `try`, so that one block below settles the note and resets
    // the step and `busy` for every kind of failure.
    std::optional<quendalkit::ShareOutcome> reply;
    std::optional<ShelfFailure> failure;
    bool cancelled = false;
    try {
        // A named variable for the same reason as the one in `loadPrevious`.
        quendalkit::PassBody<quendalkit::ShareOutcome> call;
        if (updating)
            call = [id = mode.record->vennickId, n = note.get(),
                    request = quendalkit::ShareRequest::from(*setup, std::nullopt)](quendalkit::ShelfClient client,
                                                                                    std::string pass) {
                return client.update(std::move(pass), id, n, request);
            };
        else
            call = [request = quendalkit::ShareRequest::from(*setup, handle)](quendalkit::ShelfClient client,
                                                                              std::string pass) {
                return client.share(std::move(pass), request);
            };
        reply = co_await c->withPass<quendalkit::ShareOutcome>(std::move(call));
    } catch (const ShelfFailure& f) {
        failure = f;
    } catch (const runtime::CancelledError&) {
        cancelled = true;
    } catch (...) {
    }
    if (!reply) {
        // A refusal of the venue's settles the note; without an answer it understood (none
        // came, or one that could not be read), the venue may have taken the share, and the
        // next look at own items tells.
        if (held)
            c->endShare(*held, failure && failure->kind() != ShelfFailure::Case::offline &&
                                   failure->kind() != ShelfFailure::Case::other);
        // No failure recorded means that the call was cancelled or ended in an unexpected
        // exception; both read as the venue being out of reach.
        if (!failure) {
            message.set(offlineText());
            step.set(Step::describe);
        } else if (failure->kind() == ShelfFailure::Case::handleTaken) {
            // Goes to the handle's own problem text and not to the general message, as choosing
            // another handle is what helps.
            handleProblem.set(failure->message());
            step.set(Step::describe);
        } else if (failure->kind() == ShelfFailure::Case::refused) {
            errors.set(failure->violations());
            message.set(failure->message());
            step.set(Step::describe);
        } else if (failure->kind() == ShelfFailure::Case::sharingClosed) {
            // Ends on the result step and not on describe, because editing the texts would not
            // open sharing again.
            closedReason.set(failure->message());
            step.set(Step::result);
        } else {
            message.set(failure->message());
            step.set(Step::describe);
        }
        busy.set(false);
        // Thrown on only now, after the note, the step and `busy` have been settled.
        if (cancelled) throw runtime::CancelledError();
        co_return;
    }
    outcome.set(*reply);
    quendalkit::SharedRecord record;
    record.vennickId = reply->id;
    if (!onlyPart) record.recipeID = recipe.id;
    record.title = setup->title;
    record.state = std::string(support::rawValue(reply->state));
    record.version = reply->version;
    record.parts = setup->parts;
    record.digest = quendalkit::ShareDigest::of(*setup);
    record.sharedAt = c->date();
    // One write: the handle, the record and the note's end land together.
    auto copy = c->state.get();
    // An update's reply may carry no handle; the one the venue knows stays.
    if (!reply->handle.empty()) copy.handle = reply->handle;
    // Has to come before the next line, which uses `milestones` without testing it. Nothing may be
    // awaited between reading the state and the commit, or a change made in the meantime would be
    // overwritten by this copy.
    copy.prepareMilestones();
    copy.milestones->recordShare();
    // An update replaces the record with the same venue id and does not add a second one. `record`
    // is moved from in either case and must not be read after this.
    auto same = std::find_if(copy.shared.begin(), copy.shared.end(),
                             [&](const quendalkit::SharedRecord& r) { return r.vennickId == record.vennickId; });
    if (same != copy.shared.end()) *same = std::move(record);
    else copy.shared.push_back(std::move(record));
    if (held) copy.dropPendingShare(*held);
    c->commit(std::move(copy));
    // Follows the commit, so the record is already in the state when the hold on the note ends.
    if (held) c->endShare(*held, true);
    c->presentNextMilestone();
    // The result shows before the list of own items is fetched, while `busy` stays on until that
    // fetch is over.
    step.set(Step::result);
    try {
        co_await c->refreshMine();
    } catch (...) {
        // A failed refresh does not undo the share: the record and the result step stay, and just
        // `busy` is cleared before the error goes on.
        busy.set(false);
        throw;
    }
    busy.set(false);
}

void ShareSession::saveFile() {
    // The handle is not asked for, as a file does not go through the venue.
    if (!canContinue() || fields::titleProblem(title.get()) || fields::lineProblem(line.get())) return;
    const auto setup = placed();
    if (!setup) return;
    auto bytes = quendalkit::SharedSetupFile::encode(*setup, services_.madeBy);
    if (!bytes) {
        message.set(bytes.error().message());
        return;
    }
    const auto folder = filesFolder();
    if (!folder || !files::createDirectories(*folder, 0755)) {
        message.set(std::string(notSaved));
        return;
    }
    // The file may get another name than `fileName` showed, when that one was taken; the path
    // returned is the true one and is what gets stored.
    const auto written = writeNewFile(
        *folder, titleOrPlaceholder() + "." + std::string(quendalkit::SharedSetupFile::fileExtension), *bytes);
    if (!written) {
        message.set(std::string(notSaved));
        return;
    }
    savedFile.set(*written);
    step.set(Step::result);
}

// Lets the user put a second copy anywhere, and leaves the first file as it is.
void ShareSession::saveCopyElsewhere() {
    const auto saved = savedFile.get();
    if (!saved) return;
    // Read before the panel opens, so the copy holds the saved bytes even if the file is moved or
    // changed while the user is choosing.
    auto bytes = files::read(*saved);
    if (!bytes) return;
    if (services_.showWindow) services_.showWindow();
    if (!services_.savePanel) return;
    // The panel can outlast the sheet. A weak reference lets the session go, and an answer that
    // comes later is then dropped.
    std::weak_ptr<ShareSession> weak = weak_from_this();
    services_.savePanel(
        saved->filename().string(), [weak, data = std::move(*bytes)](std::optional<std::string> chosen) {
            auto self = weak.lock();
            // No path, or an empty one, means that nothing was chosen; that is no failure and
            // leaves no message.
            if (!self || !chosen || chosen->empty()) return;
            const auto& dataFolder = self->services_.dataFolder;
            // With a data folder set, the write goes through `outsidewrites`, which is given that
            // folder along with the target; without one, the file is written directly.
            const auto written = dataFolder.empty() ? files::writeAtomic(*chosen, data, 0644)
                                                    : quendalkit::outsidewrites::write(dataFolder, *chosen, data, 0644);
            if (written) self->copiedTo.set(std::filesystem::path(*chosen));
            else self->message.set(std::string(copyNotSaved));
        });
}

void ShareSession::revealSavedFile() {
    const auto saved = savedFile.get();
    if (!saved || !services_.reveal) return;
    // Clears the problem of an earlier try, so that a success now does not leave the old text
    // standing.
    revealProblem.set(std::nullopt);
    std::weak_ptr<ShareSession> weak = weak_from_this();
    // The folder's text is captured up front, so the message names the place that was asked for
    // even if another file is saved before the answer comes.
    services_.reveal(*saved, [weak, folder = saved->parent_path().string()](bool shown) {
        auto self = weak.lock();
        if (!self || shown) return;
        self->revealProblem.set(std::string(notRevealed) + folder + ".");
    });
}

// Encodes the whole file just to measure it, from the same setup and maker as `saveFile`, so the
// size shown is that of the file a save would write now. It is empty while there is no setup or
// encoding fails.
std::string ShareSession::fileSize() const {
    const auto setup = placed();
    if (!setup) return {};
    auto bytes = quendalkit::SharedSetupFile::encode(*setup, services_.madeBy);
    if (!bytes) return {};
    return support::byteCountText(bytes->size());
}

} // namespace vennickapp
