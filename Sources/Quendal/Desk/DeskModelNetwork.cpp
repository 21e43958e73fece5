// The simulated desk's outside world: the TV on the network, the tools vendor and the shelf on the
// simulated web, a newer build of the app, and the sharing venue's other people.
#include "Quendal/Desk/DeskModel.h"
#include "Support/ShownText.h"

#include <algorithm>
#include <utility>

namespace desk {

// ---- the TV

bool DeskModel::setTVDebugging(bool on) {
    if (!services_.tv) return false;
    services_.tv->setDebugging(on);
    refresh();
    return true;
}

bool DeskModel::answerTV(platform::network::SimulatedTV::Answer answer) {
    // An answer needs an open question on the TV. Without one the call returns false and neither
    // the TV nor the desk's state is touched.
    if (!services_.tv || !services_.tv->state().question) return false;
    services_.tv->answer(answer);
    refresh();
    return true;
}

bool DeskModel::setTVFault(platform::network::SimulatedTV::Fault fault) {
    if (!services_.tv) return false;
    services_.tv->setFault(fault);
    refresh();
    return true;
}

bool DeskModel::setVendorFault(simweb::vendor::VendorService::Fault fault) {
    // The vendor is fetched anew on each call, and it can be absent in two ways: no function was
    // supplied, or the function returned null. Both end in false.
    auto* vendor = services_.vendor ? services_.vendor() : nullptr;
    if (!vendor) return false;
    vendor->setFault(fault);
    refresh();
    return true;
}

// Replaces what the venue serves for an item and remembers the text it had before the first
// replacement. tamperShelfItem and restoreShelfItem both go through here, so storedDocuments_
// holds exactly the items whose served text differs from the remembered one.
bool DeskModel::serveShelfDocument(const std::string& itemID, const std::string& rawDocument) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue) return false;
    const auto stored = venue->documentOf(itemID);
    if (!stored) return false;
    // try_emplace keeps an entry that is already there. After serving B and then C over A, the
    // remembered text is still A, not B.
    const auto original = storedDocuments_.try_emplace(itemID, *stored).first->second;
    venue->serveDocument(itemID, rawDocument);
    // Serving the remembered text again ends the change, so the entry goes and restoreShelfItem
    // then has nothing to restore.
    if (rawDocument == original) storedDocuments_.erase(itemID);
    refresh();
    return true;
}

bool DeskModel::tamperShelfItem(const std::string& itemID) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue) return false;
    auto known = storedDocuments_.find(itemID);
    // Starts from the remembered text where there is one, so tampering twice lengthens the title
    // by 200 letters and not by 400.
    const auto stored =
        known != storedDocuments_.end() ? std::optional<std::string>(known->second) : venue->documentOf(itemID);
    if (!stored) return false;
    // The title is the one field every document has; a title of 200 letters is past any limit.
    const std::string key = "\"title\":\"";
    std::string changed = *stored;
    // The search is for these exact characters, with no space after the colon, and takes the first
    // match. Without a match the call returns before anything is served.
    const auto at = changed.find(key);
    if (at == std::string::npos) return false;
    // The letters go in right after the opening quote, so the document stays well formed and the
    // old title follows them: a title of 3 letters becomes one of 203.
    changed.insert(at + key.size(), std::string(200, 'x'));
    return serveShelfDocument(itemID, changed);
}

bool DeskModel::restoreShelfItem(const std::string& itemID) {
    auto known = storedDocuments_.find(itemID);
    if (known == storedDocuments_.end()) return false;
    // A copy, because serveShelfDocument erases this map entry once it sees the remembered text
    // being served again.
    const std::string original = known->second;
    return serveShelfDocument(itemID, original);
}

bool DeskModel::fillShelf(const std::string& itemID, int count) {
    auto* venue = services_.venue ? services_.venue() : nullptr;
    if (!venue || !venue->addCopies(itemID, count)) return false;
    refresh();
    return true;
}

bool DeskModel::placeNewerBuild() {
    if (!services_.placeNewerBuild) return false;
    // The result holds the build's name, or nothing when it failed. Both outcomes write a note and
    // refresh, so a failure is shown too, unlike in venueDone, which leaves the old note standing.
    const auto build = services_.placeNewerBuild();
    buildNote_ =
        build
            ? "Build " + *build + " was put in place; the app reopens from it."
            : std::string(
                  "No newer build could be put in place: the app’s bundle on the Mac’s disk cannot be read or written.");
    refresh();
    return build.has_value();
}

// ---- the sharing venue

simweb::venue::VenueService* DeskModel::venue() const { return services_.venue ? services_.venue() : nullptr; }

// Returns a copy of the row, so callers can still word their notes from the values before their
// change. A row also implies that there is a venue, which is why those callers use venue() without
// checking it again. No venue and an unknown id both give nothing.
std::optional<simweb::venue::VenueService::ItemRow> DeskModel::venueItem(const std::string& itemID) const {
    if (auto* v = venue())
        for (auto& item : v->items())
            if (item.id == itemID) return item;
    return std::nullopt;
}

// The shared ending of the venue actions. Callers word the note as if the action had worked, and
// it is kept only when it did; the refresh happens either way.
bool DeskModel::venueDone(bool done, std::string note) {
    if (done) venueNote_ = std::move(note);
    refresh();
    return done;
}

bool DeskModel::setReviewByHand(bool byHand) {
    auto* v = venue();
    if (!v) return false;
    v->setReviewByHand(byHand);
    // The choice is recorded before keepChoices runs, so that what is kept includes it.
    choices_.reviewByHand = byHand;
    keepChoices();
    venueNote_ =
        byHand
            ? "Shares from this Mac now stay “checking” until Approve, Hold or Refuse decides them."
            : "Shares from this Mac still checking are approved once 20 s have passed since they came, when they are within the shelf's limits.";
    refresh();
    return true;
}

bool DeskModel::setVenueFault(VenueFault fault) {
    auto* web = services_.web ? services_.web() : nullptr;
    // Both are checked before the old fault is cleared, so a refused call leaves that fault in
    // force.
    if (!web || !venue()) return false;
    // The fault picked before goes first (the desk sets no other fault on the web); a new one
    // hits the venue's routes alone, so the tools vendor and the TV releases answer as before.
    web->clearFaults();
    // Choosing none stops at the clearing above. Offline drops the connection, silent gives no
    // reply, and any other fault answers with status 503 and a small JSON error.
    if (fault != VenueFault::none) {
        simweb::WebFault f;
        f.kind = fault == VenueFault::offline  ? simweb::WebFault::Kind::drop
                 : fault == VenueFault::silent ? simweb::WebFault::Kind::silent
                                               : simweb::WebFault::Kind::status;
        f.status = 503;
        f.body = R"({"error":"unavailable"})";
        web->injectFault(simweb::venue::kHost, "/api/", f, std::nullopt);
    }
    venueFault_ = fault;
    refresh();
    return true;
}

namespace {
// Who hears of a cook's change: the Macs that took the setup, at their next daily check.
std::string whoHears(std::int64_t n) {
    if (n == 0) return "no Mac took it";
    if (n == 1) return "the Mac that took it hears of it at its next check";
    return std::to_string(n) + " Macs that took it hear of it at their next check";
}
// A shared setup's title and its cook's handle come from the venue: each orders only itself
// among the note's words.
std::string quotedTitle(const std::string& title) { return "“" + support::shown::title(title) + "”"; }
std::string cookName(const std::string& handle) { return support::shown::name(handle); }
} // namespace

bool DeskModel::publishUpdate(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item) return false;
    // The item was read before this call, so its version is still the old one: an item at version
    // 3 is noted as having been sent version 4.
    const bool done = venue()->publishUpdate(itemID, "A gentler evening mix");
    return venueDone(done, cookName(item->handle) + " sent version " + std::to_string(item->version + 1) + " of " +
                               quotedTitle(item->title) + "; " + whoHears(item->takers) + ".");
}

bool DeskModel::takeDown(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item) return false;
    // C++ does not fix which of these two arguments is evaluated first. Either order gives the
    // same note, because item is a copy that taking the setup down does not change.
    return venueDone(venue()->takeDown(itemID), cookName(item->handle) + " took " + quotedTitle(item->title) +
                                                    " down; " + whoHears(item->takers) + ".");
}

bool DeskModel::decideShare(const std::string& itemID, const std::string& state) {
    auto item = venueItem(itemID);
    // A decision that matches the item's present state is refused, so repeating one does not reach
    // the venue or rewrite the note.
    if (!item || item->state == state) return false;
    // Holding and refusing carry a reason to the venue; approval sends an empty one.
    const std::string reason = state == "held" ? "Held for a look by the venue's people."
                               : state == "refused"
                                   ? "Refused by the venue's people: it does not follow the shelf's rules."
                                   : std::string();
    const std::string what = state == "public" ? "approved" : state == "held" ? "held" : "refused";
    return venueDone(venue()->decide(itemID, state, reason),
                     "The venue " + what + " " + quotedTitle(item->title) + ".");
}

bool DeskModel::keepShare(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item || item->state == "removed") return false;
    venue()->addKeeps(itemID, 1);
    return venueDone(true, "Someone kept " + quotedTitle(item->title) + ".");
}

// The comparison is strict, so a cook exactly on a step is given the following one: 0 leads to 1,
// 1 to 20, 20 to 100, and 100 or more to nothing.
std::optional<std::int64_t> DeskModel::nextRankKeeps(std::int64_t keeps) {
    // The keeps at which a cook becomes prep cook, line cook and sous chef.
    for (std::int64_t at : {1, 20, 100})
        if (keeps < at) return at;
    return std::nullopt;
}

// Lifts the cook to the next step by adding all the missing keeps to this one item. With 5 keeps
// here and 7 on another setup the total is 12, the next step is 20, and 8 are added here.
bool DeskModel::raiseRank(const std::string& itemID) {
    auto item = venueItem(itemID);
    if (!item || item->state == "removed") return false;
    std::int64_t cookKeeps = 0;
    // Counts the chosen item along with the cook's others, and leaves out removed ones, whose
    // keeps do not count towards the rank.
    for (const auto& other : venue()->items())
        if (other.handle == item->handle && other.state != "removed") cookKeeps += other.keeps;
    const auto next = nextRankKeeps(cookKeeps);
    // A cook with 100 keeps or more has no further step, so nothing is added.
    if (!next) return false;
    venue()->addKeeps(itemID, static_cast<int>(*next - cookKeeps));
    return venueDone(true, std::to_string(*next - cookKeeps) + " people kept " + quotedTitle(item->title) + "; " +
                               cookName(item->handle) + " has " + std::to_string(*next) + " keeps.");
}

bool DeskModel::setSharingClosed(const std::string& handle, bool closed) {
    auto* v = venue();
    if (!v) return false;
    const auto cooks = v->sharingCooks();
    auto it = std::find_if(cooks.begin(), cooks.end(), [&](const auto& c) { return c.handle == handle; });
    // A closed reason being present is what marks a cook as closed. An unknown handle, or a cook
    // already in the wanted state, returns false with no change.
    if (it == cooks.end() || it->closedReason.has_value() == closed) return false;
    if (closed) v->closeSharing(handle, "Several setups you shared broke the shelf's rules.");
    else v->reopenSharing(handle);
    return venueDone(true, closed ? "Sharing is closed for " + cookName(handle) + "."
                                  : "Sharing is open again for " + cookName(handle) + ".");
}

bool DeskModel::expirePass() {
    auto* v = venue();
    if (!v) return false;
    // Expires every pass the venue has given out, not one picked by the caller.
    v->expireAllPasses();
    return venueDone(true, "The app's pass has expired; its next call renews it.");
}

bool DeskModel::revokePass() {
    auto* v = venue();
    if (!v) return false;
    v->revokeAllPasses();
    return venueDone(true, "The app's pass was revoked; the venue refuses it from now on.");
}

} // namespace desk
