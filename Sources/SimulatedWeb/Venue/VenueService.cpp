/*
 * Runs the simulated venue: devices hold passes, cooks share setups as items, and others list,
 * take, keep and flag them, with the records in the web's SQLite file. A request enters through
 * route(), which first lets review() settle due shares, then checks the pass where one is needed
 * and calls a handler; its refusals come before its writes. An item goes from checking to public
 * or refused, may be held after flags, and ends as removed. The public methods at the end act on
 * the same tables directly, and so without passes, hourly or daily bounds, or review().
 */
#include "SimulatedWeb/Venue/VenueService.h"

#include <atomic>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>

#include "QuendalKit/SharedSetup/SharedSetupLimits.h"
#include "QuendalKit/SharedSetup/SharedSetupTable.h"
#include "QuendalKit/Vennick/ShareFields.h"
#include "SimulatedWeb/Venue/DemoShelf.h"
#include "Support/Coding.h"
#include "Support/JSONValue.h"
#include "Support/ShownText.h"
#include "Support/Unicode.h"

namespace simweb::venue {

namespace {

using support::JSONArray;
using support::JSONObject;
using support::JSONValue;
using Value = WebDatabase::Value;
using Row = WebDatabase::Row;

// What the venue lets into a card or a notice, the app draws whole: its bounds for venue texts
// are no shorter than the venue's own limits.
static_assert(quendalkit::SharedSetupTable::titleMax <= support::shown::titleBound &&
              quendalkit::SharedSetupTable::lineMax <= support::shown::lineBound &&
              quendalkit::SharedSetupTable::gearModelMax <= support::shown::nameBound &&
              kNoteLimit <= support::shown::noteBound);

// The key of this service's row in service_versions; under another key migrate() would take an
// existing venue for a new one.
constexpr const char* kService = "venue";
// Raise this when migrate() gains a table: a file already at this version returns early there and
// would not get it.
constexpr int kSchemaVersion = 2; // 2: the log of updates

// Two lowercase digits per byte, high half first: 0xAF gives af. A token of n bytes thus has 2n
// characters.
std::string hex(const unsigned char* p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

std::string randomToken(std::size_t bytes) {
    std::vector<unsigned char> b(bytes);
    // Passes and take tokens work as credentials, so a failed generator throws instead of giving a
    // token that could be guessed.
    if (RAND_bytes(b.data(), static_cast<int>(bytes)) != 1) throw std::runtime_error("no random bytes");
    return hex(b.data(), bytes);
}

// SHA-256 as 64 hex digits. The passes table stores this in place of the pass, so a pass can be
// checked when a client sends it but not read back out of the file. Storing and looking up must
// use the same digest, or no pass would be found.
std::string digestOf(const std::string& pass) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(pass.data(), pass.size(), md, &n, EVP_sha256(), nullptr);
    return hex(md, n);
}

// ISO 8601 in UTC from seconds since 2001.
std::string iso(double since2001) {
    const double unix = since2001 + support::Date::kUnixOffset;
    // floor rounds down before 1970 too: -0.5 s becomes -1, the last second of the day before,
    // where a plain cast would give 0.
    const std::time_t t = static_cast<std::time_t>(std::floor(unix));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// The first 10 characters of the ISO form: 0 gives 2001-01-01. Days therefore change at midnight
// UTC, whatever the Mac's time zone.
std::string utcDay(double since2001) { return iso(since2001).substr(0, 10); }

// A value the writer cannot encode comes out as the JSON text null, so callers need no error path.
std::string compact(const JSONValue& v) {
    auto out = support::writeJSON(v, {.escapeSlashes = false});
    return out ? *out : std::string("null");
}

// Fragments are allowed, since the text may hold any JSON value and not just an object or array.
// Text that does not parse gives the fallback, so one bad column does not fail a whole list.
JSONValue parsedOr(const std::string& text, JSONValue fallback) {
    auto v = support::parseJSON(text, {.allowFragments = true});
    return v ? *v : fallback;
}

WebReply reply(int status, const JSONValue& body) { return WebReply{status, compact(body)}; }
WebReply ok(JSONObject body = {}) { return reply(200, JSONValue(std::move(body))); }
// The code is a fixed word for the client to test; the message is for a reader and is left out
// when empty.
WebReply failure(int status, const std::string& code, const std::string& message = {}) {
    JSONObject o;
    o.set("error", JSONValue(code));
    if (!message.empty()) o.set("message", JSONValue(message));
    return reply(status, JSONValue(std::move(o)));
}

// A refusal of one field of the request, named under "field" beside the sentence.
WebReply refusedField(int status, const std::string& code, const std::string& field, const std::string& message) {
    JSONObject o;
    o.set("error", JSONValue(code));
    o.set("field", JSONValue(field));
    o.set("message", JSONValue(message));
    return reply(status, JSONValue(std::move(o)));
}

// Null both when the key is missing and when its value is not text, so callers treat the two
// alike. The pointer looks into `o` and must not outlive it.
const std::string* textAt(const JSONObject& o, std::string_view key) {
    const JSONValue* v = o.find(key);
    return v ? v->string() : nullptr;
}

// The item columns every card is read from, in this order.
constexpr const char* kItemColumns =
    "i.id, i.title, i.line, i.parts, i.gear, i.requirements, i.keeps, i.version, i.created, i.updated, i.state, i.reason, i.note, i.cook, i.document, i.format_version";
// Positions in kItemColumns: cKeeps is 6 because i.keeps is the seventh column there. Change the
// two together, or cards read the wrong cells without any error.
enum Col {
    cId,
    cTitle,
    cLine,
    cParts,
    cGear,
    cRequirements,
    cKeeps,
    cVersion,
    cCreated,
    cUpdated,
    cState,
    cReason,
    cNote,
    cCook,
    cDocument,
    cFormat
};

// What a share or update sends besides the credential; none when a field is missing or of the
// wrong kind.
struct ShareFields {
    std::string title, line;
    JSONValue parts, gear, requirements, document;
    std::int64_t formatVersion = 1;
    std::string models; // gear models, one per line, for searching
};

// Checks kinds alone; lengths and counts are left to refusal(). Gear and requirements are kept as
// sent, so extra keys in them pass here. Requests and the demo fixture both come through this, so
// both must have the same shape.
std::optional<ShareFields> shareFields(const JSONObject& o) {
    ShareFields f;
    const std::string* title = textAt(o, "title");
    const std::string* line = textAt(o, "line");
    const JSONValue* parts = o.find("parts");
    const JSONValue* gear = o.find("gear");
    const JSONValue* req = o.find("requirements");
    const JSONValue* doc = o.find("document");
    const JSONValue* format = o.find("formatVersion");
    if (!title || !line || !parts || !gear || !req || !doc || !format) return std::nullopt;
    // Decoding serves as a test of the kind: the decoded list is dropped and the JSON itself is
    // kept.
    if (!support::json::decode<std::vector<std::string>>(*parts)) return std::nullopt;
    auto gearList = support::json::decode<std::vector<JSONValue>>(*gear);
    if (!gearList) return std::nullopt;
    for (const auto& g : *gearList) {
        if (!g.object() || !g["role"] || !g["role"]->string() || !g["model"] || !g["model"]->string())
            return std::nullopt;
        // Models A and B give two lines, A and then B, which shelf() searches as one text.
        f.models += *g["model"]->string() + "\n";
    }
    const JSONObject* r = req->object();
    if (!r || !r->find("plugins") || !support::json::decode<std::vector<std::string>>(*r->find("plugins")) ||
        !r->find("permissions") || !support::json::decode<std::vector<std::string>>(*r->find("permissions")))
        return std::nullopt;
    // minMacOS may be missing, null or text; another kind fails the whole share.
    if (const JSONValue* m = r->find("minMacOS"); m && !m->isNull() && !m->string()) return std::nullopt;
    auto fv = format->exactInt64();
    // The version must be a whole number; true and false are turned away by a test of their own.
    if (!fv || format->boolean()) return std::nullopt;
    f.title = *title;
    f.line = *line;
    f.parts = *parts;
    f.gear = *gear;
    f.requirements = *req;
    f.document = *doc;
    f.formatVersion = *fv;
    return f;
}

// The first line that fits wins, so the order from high to low matters. 250 keeps over 2 kept
// setups miss the first line and give sous chef; no keeps and one share give dishwasher. With
// neither, the text is empty and cookJSON() leaves the rank out.
std::string rankName(std::int64_t keeps, std::int64_t shared, std::int64_t keptSetups) {
    if (keeps >= 200 && keptSetups >= 3) return "head chef";
    if (keeps >= 100) return "sous chef";
    if (keeps >= 20) return "line cook";
    if (keeps >= 1) return "prep cook";
    if (shared >= 1) return "dishwasher";
    return {};
}

} // namespace

// Holds the handlers and their state apart from VenueService, so that the mounted route can refer
// to them weakly. The web and its database are borrowed and must outlive it.
struct VenueService::Impl : std::enable_shared_from_this<VenueService::Impl> {
    Web& web;
    WebDatabase& db;
    // When the new passes of the last hour were given. The bound is one count for the whole
    // venue, not one per asker: a request for a new pass carries nothing that tells one asker
    // from another (it has no pass yet, and every caller comes from loopback). It bounds how
    // many devices can appear in an hour, and so, with each device's own bounds on shares and
    // takes, how fast the venue's tables can grow whoever calls. It is kept in memory because it
    // only spans an hour and the web restarts only with the app.
    std::deque<double> newPasses;

    std::atomic<bool> byHand{false}; // shares wait for the venue's people, however long

    Impl(Web& w) : web(w), db(w.database()) {}

    // Time comes from the web and not from the system, so expiries, windows and days here follow
    // the web's clock.
    double now() const { return web.now(); }

    // Creates the tables and the starting shelf in one transaction, so a failure leaves neither
    // half of the tables nor a version that claims them. A file at version 1 runs the same
    // statements: tables it has stay as they are and the missing one is added. A column added to a
    // CREATE line here would therefore not reach such a file.
    void migrate(bool seed) {
        const int version = db.version(kService);
        if (version >= kSchemaVersion) return;
        db.run("BEGIN");
        try {
            // Handles are unique without regard to ASCII case, and comparisons with the column
            // follow suit, so Pan and pan are one handle. `device` is unique as well, which gives
            // a device one cook at most.
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_cooks (id INTEGER PRIMARY KEY, device TEXT UNIQUE, handle TEXT NOT NULL UNIQUE COLLATE NOCASE, closed_reason TEXT)");
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_passes (digest TEXT PRIMARY KEY, device TEXT NOT NULL, expires REAL NOT NULL, revoked INTEGER NOT NULL DEFAULT 0)");
            // `parts`, `gear`, `requirements` and `document` hold JSON text; `models` repeats the
            // gear models in plain lines for the search. An item taken down keeps its row with the
            // state removed, so that its id can be answered with gone and not with not_found.
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_items (id TEXT PRIMARY KEY, cook INTEGER NOT NULL, title TEXT NOT NULL, line TEXT NOT NULL, parts TEXT NOT NULL, gear TEXT NOT NULL, requirements TEXT NOT NULL, document TEXT NOT NULL, format_version INTEGER NOT NULL, models TEXT NOT NULL, state TEXT NOT NULL, reason TEXT, note TEXT, version INTEGER NOT NULL, keeps INTEGER NOT NULL DEFAULT 0, created REAL NOT NULL, updated REAL NOT NULL, review_at REAL)");
            // `counted` tells whether the take may add a keep; `answered` is set by kept(), which
            // uses it to accept one answer per token.
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_takes (token TEXT PRIMARY KEY, item TEXT NOT NULL, device TEXT NOT NULL, counted INTEGER NOT NULL, part TEXT, at REAL NOT NULL, answered INTEGER NOT NULL DEFAULT 0, kept INTEGER)");
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_notices (id TEXT PRIMARY KEY, device TEXT NOT NULL, kind TEXT NOT NULL, item TEXT NOT NULL, title TEXT NOT NULL, version INTEGER NOT NULL, note TEXT NOT NULL, at REAL NOT NULL, message TEXT NOT NULL)");
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_flags (item TEXT NOT NULL, device TEXT NOT NULL, PRIMARY KEY (item, device))");
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_days (device TEXT NOT NULL, day TEXT NOT NULL, PRIMARY KEY (device, day))");
            // When each cook's updates came, for the day's bound: a row lives a day.
            db.run(
                "CREATE TABLE IF NOT EXISTS venue_updates (cook INTEGER NOT NULL, item TEXT NOT NULL, at REAL NOT NULL)");
            // Version 0 marks the first start. A file from version 1 may already hold the demo
            // cooks, and seeding it again would clash with the unique handles.
            if (version == 0 && seed) seedDemoShelf();
            // Written inside the transaction, so the version and the tables it stands for are
            // saved together.
            db.setVersion(kService, kSchemaVersion);
            db.run("COMMIT");
        } catch (...) {
            db.run("ROLLBACK");
            throw;
        }
    }

    // Demo cooks get devices that begin with seed:, while passes are issued to devices that begin
    // with d-, so no pass speaks for a demo cook. items() and sharingCooks() tell these cooks by
    // the same prefix.
    void seedDemoShelf() {
        const double t = now();
        for (const auto& cook : demoShelf().cooks) {
            db.run("INSERT INTO venue_cooks (device, handle) VALUES (?, ?)", {"seed:" + cook.handle, cook.handle});
            // With kitchenDays 3 this marks today and the two days before it. The days must
            // differ, since device and day together form the key.
            for (int d = 0; d < cook.kitchenDays; ++d)
                db.run("INSERT INTO venue_days (device, day) VALUES (?, ?)",
                       {"seed:" + cook.handle, utcDay(t - d * kDay)});
        }
        for (const auto& item : demoShelf().items) {
            auto fields = shareFields(*item.share.object());
            // An entry whose fields are malformed or whose document is outside the limits is
            // skipped, and so is one whose cook is not found; the rest of the shelf still loads.
            if (!fields || !quendalkit::SharedSetupLimits::check(fields->document).ok()) continue;
            auto cook = db.query("SELECT id FROM venue_cooks WHERE handle = ?", {item.cook});
            if (cook.empty()) continue;
            const double created = t - item.ageDays * kDay;
            insertItem(item.id, WebDatabase::integer(cook[0][0]), *fields, "public", created);
            // insertItem() leaves the keeps at the column's default of 0, so the fixture's number
            // is set afterwards.
            db.run("UPDATE venue_items SET keeps = ? WHERE id = ?", {static_cast<std::int64_t>(item.keeps), item.id});
        }
    }

    // Starts an item at version 1, created and updated at the same moment. A checking item also
    // gets the time from which review() may settle it; a demo item arrives public and gets none.
    void insertItem(const std::string& id, std::int64_t cook, const ShareFields& f, const std::string& state,
                    double at) {
        db.run(
            "INSERT INTO venue_items (id, cook, title, line, parts, gear, requirements, document, format_version, models, state, version, created, updated, review_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?)",
            {id, cook, f.title, f.line, compact(f.parts), compact(f.gear), compact(f.requirements), compact(f.document),
             f.formatVersion, f.models, state, at, at,
             state == "checking" ? Value(at + kReviewDelay) : Value(nullptr)});
    }

    // ---- Passes ----

    std::string issue(const std::string& device) {
        // 32 random bytes give a pass of 64 characters. The caller gets it in clear and must pass
        // it on, since the row keeps just its digest.
        const std::string pass = randomToken(32);
        db.run("INSERT INTO venue_passes (digest, device, expires) VALUES (?, ?, ?)",
               {digestOf(pass), device, now() + kPassLifetime});
        return pass;
    }

    WebReply passReply(const std::string& pass) {
        // The expiry is read back from the row, so the reply states the value device() will
        // compare and not a second reading of the clock.
        auto rows = db.query("SELECT expires FROM venue_passes WHERE digest = ?", {digestOf(pass)});
        JSONObject o;
        o.set("pass", JSONValue(pass));
        o.set("expiresAt", JSONValue(iso(rows.empty() ? now() : WebDatabase::real(rows[0][0]))));
        return ok(std::move(o));
    }

    // The device behind the body's "pass", or the refusal to send.
    std::variant<std::string, WebReply> device(const JSONObject& body) {
        const std::string* pass = textAt(body, "pass");
        if (!pass || pass->empty()) return failure(400, "invalid_pass");
        // An unknown pass is told first, then a revoked one, then an expired one. A pass both
        // revoked and expired thus answers revoked, which is right for the client: renewing would
        // not help it. An expiry equal to now already counts as expired.
        auto rows = db.query("SELECT device, expires, revoked FROM venue_passes WHERE digest = ?", {digestOf(*pass)});
        if (rows.empty()) return failure(400, "invalid_pass");
        if (WebDatabase::integer(rows[0][2])) return failure(403, "revoked");
        if (WebDatabase::real(rows[0][1]) <= now()) return failure(401, "pass_expired");
        return WebDatabase::text(rows[0][0]);
    }

    // ---- Cooks and cards ----

    std::optional<std::int64_t> cookOf(const std::string& device) {
        // A device becomes a cook with its first share, so finding none is the normal case for
        // someone who has just taken setups.
        auto rows = db.query("SELECT id FROM venue_cooks WHERE device = ?", {device});
        if (rows.empty()) return std::nullopt;
        return WebDatabase::integer(rows[0][0]);
    }

    // Works the figures out from the tables at each call. A removed item takes its keeps with it:
    // 30 keeps on a removed setup and 5 on a public one give 5, and the rank prep cook. Items that
    // are checking, held or refused still count.
    JSONValue cookJSON(std::int64_t cook) {
        auto rows = db.query("SELECT handle, closed_reason, device FROM venue_cooks WHERE id = ?", {cook});
        if (rows.empty()) return JSONValue(nullptr);
        // SUM over no rows is null, hence COALESCE. SUM(keeps > 0) adds 1 for each item with at
        // least one keep, which rankName() takes as the kept setups.
        auto stats = db.query(
            "SELECT COALESCE(SUM(keeps), 0), COUNT(*), COALESCE(SUM(keeps > 0), 0) FROM venue_items WHERE cook = ? AND state != 'removed'",
            {cook});
        const std::int64_t keeps = WebDatabase::integer(stats[0][0]);
        auto days = db.query("SELECT COUNT(*) FROM venue_days WHERE device = ?", {rows[0][2]});
        JSONObject o;
        o.set("handle", JSONValue(WebDatabase::text(rows[0][0])));
        o.set("keeps", JSONValue(static_cast<long long>(keeps)));
        o.set("kitchenDays", JSONValue(static_cast<long long>(WebDatabase::integer(days[0][0]))));
        const std::string rank = rankName(keeps, WebDatabase::integer(stats[0][1]), WebDatabase::integer(stats[0][2]));
        if (!rank.empty()) o.set("rank", JSONValue(rank));
        if (!WebDatabase::isNull(rows[0][1])) {
            JSONObject closed;
            closed.set("reason", JSONValue(WebDatabase::text(rows[0][1])));
            o.set("sharingClosed", JSONValue(std::move(closed)));
        }
        return JSONValue(std::move(o));
    }

    // The row must come from a query on kItemColumns. State, reason and note are added for
    // itemRoute() and mine(), while the public list passes false. cookJSON() looks the cook up
    // anew for each card, at three queries a time.
    JSONObject cardJSON(const Row& r, bool withState) {
        JSONObject o;
        o.set("id", JSONValue(WebDatabase::text(r[cId])));
        o.set("title", JSONValue(WebDatabase::text(r[cTitle])));
        o.set("line", JSONValue(WebDatabase::text(r[cLine])));
        o.set("parts", parsedOr(WebDatabase::text(r[cParts]), JSONArray{}));
        o.set("gear", parsedOr(WebDatabase::text(r[cGear]), JSONArray{}));
        o.set("requirements", parsedOr(WebDatabase::text(r[cRequirements]), JSONObject{}));
        o.set("cook", cookJSON(WebDatabase::integer(r[cCook])));
        o.set("keeps", JSONValue(static_cast<long long>(WebDatabase::integer(r[cKeeps]))));
        o.set("version", JSONValue(static_cast<long long>(WebDatabase::integer(r[cVersion]))));
        o.set("createdAt", JSONValue(iso(WebDatabase::real(r[cCreated]))));
        o.set("updatedAt", JSONValue(iso(WebDatabase::real(r[cUpdated]))));
        if (withState) {
            o.set("state", JSONValue(WebDatabase::text(r[cState])));
            if (!WebDatabase::isNull(r[cReason])) o.set("reason", JSONValue(WebDatabase::text(r[cReason])));
            if (!WebDatabase::isNull(r[cNote])) o.set("note", JSONValue(WebDatabase::text(r[cNote])));
        }
        return o;
    }

    // Finds an item in any state, so callers must decide what a removed, held or waiting one means
    // for them.
    std::optional<Row> item(const std::string& id) {
        auto rows = db.query(std::string("SELECT ") + kItemColumns + " FROM venue_items i WHERE i.id = ?", {id});
        if (rows.empty()) return std::nullopt;
        return rows[0];
    }

    // A device that has not shared is no cook and owns nothing. Ownership hangs on the device and
    // not on the pass, so it survives a renewal.
    bool owns(const std::string& device, const Row& r) {
        auto cook = cookOf(device);
        return cook && *cook == WebDatabase::integer(r[cCook]);
    }

    // Shares still "checking" whose time has come: re-checked with the limits. While shares are
    // decided by hand they are left to decide().
    void review() {
        if (byHand.load()) return;
        // Nothing here runs on a timer: route() calls this before each request, so a due share
        // stays checking until the next request comes in. A document that does not parse is
        // checked as null.
        auto rows =
            db.query("SELECT id, document FROM venue_items WHERE state = 'checking' AND review_at <= ?", {now()});
        for (const auto& r : rows) {
            const auto report =
                quendalkit::SharedSetupLimits::check(parsedOr(WebDatabase::text(r[1]), JSONValue(nullptr)));
            if (report.ok()) {
                db.run("UPDATE venue_items SET state = 'public', reason = NULL, review_at = NULL WHERE id = ?", {r[0]});
            } else {
                // The reason carries the first violation alone; the full list goes out in
                // refusal(), when the share is sent.
                db.run("UPDATE venue_items SET state = 'refused', reason = ?, review_at = NULL WHERE id = ?",
                       {"It is outside the shelf's limits: " + report.violations.front().message, r[0]});
            }
        }
    }

    // Writes one notice per device that took the item, however often it did, and leaves out the
    // cook's own device. Title and version are copied from `r`, so pass the row as the notice
    // should show it: after an update, the row read again.
    void notifyTakers(const Row& r, const std::string& kind, const std::string& note, const std::string& message) {
        auto owner = db.query("SELECT device FROM venue_cooks WHERE id = ?", {r[cCook]});
        auto takers = db.query("SELECT DISTINCT device FROM venue_takes WHERE item = ? AND device != ?",
                               {r[cId], owner.empty() ? Value(std::string()) : owner[0][0]});
        for (const auto& t : takers) {
            db.run(
                "INSERT INTO venue_notices (id, device, kind, item, title, version, note, at, message) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {"n-" + randomToken(8), t[0], kind, r[cId], r[cTitle], r[cVersion], note, now(), message});
            // A device keeps only its newest notices: a cook who updates all day fills no one's table.
            db.run(
                "DELETE FROM venue_notices WHERE device = ? AND rowid NOT IN (SELECT rowid FROM venue_notices WHERE device = ? ORDER BY at DESC, rowid DESC LIMIT ?)",
                {t[0], t[0], static_cast<std::int64_t>(kNoticesPerDevice)});
        }
    }

    // ---- Routes ----

    WebReply shelf(const WebRequest& req) {
        const auto tab = req.queryValue("tab");
        if (!tab || (*tab != "popular" && *tab != "new")) return failure(400, "bad_request", "Unknown tab.");
        std::int64_t offset = 0;
        if (auto cursor = req.queryValue("cursor")) {
            // Only the decimal offsets this venue hands out: no sign, no space, no wrap-around.
            if (cursor->empty() || cursor->size() > 12 ||
                !std::all_of(cursor->begin(), cursor->end(), [](char c) { return c >= '0' && c <= '9'; }))
                return failure(400, "bad_request", "Unknown cursor.");
            // Twelve digits reach 999,999,999,999 at most, which stoll holds without throwing.
            offset = std::stoll(*cursor);
        }
        std::string sql = std::string("SELECT ") + kItemColumns +
                          " FROM venue_items i JOIN venue_cooks c ON c.id = i.cook WHERE i.state = 'public'";
        std::vector<Value> params;
        if (auto part = req.queryValue("part")) {
            // The part must equal one in the item's list. EXISTS lists an item once, where a join
            // would repeat it for each matching entry.
            sql += " AND EXISTS (SELECT 1 FROM json_each(i.parts) WHERE value = ?)";
            params.emplace_back(*part);
        }
        if (auto q = req.queryValue("q"); q && !q->empty()) {
            // instr() takes the text literally, so % and _ have no special meaning as they would
            // with LIKE. lower() folds ASCII letters in stock SQLite. The same text is bound three
            // times, for the title, the handle and the models.
            sql +=
                " AND (instr(lower(i.title), lower(?)) > 0 OR instr(lower(c.handle), lower(?)) > 0 OR instr(lower(i.models), lower(?)) > 0)";
            params.insert(params.end(), {*q, *q, *q});
        }
        // The id ends both orders, so items that tie on keeps or time stand in the same order from
        // one page to the next.
        sql += *tab == "popular" ? " ORDER BY i.keeps DESC, i.updated DESC, i.id" : " ORDER BY i.created DESC, i.id";
        sql += " LIMIT ? OFFSET ?";
        // One row more than a page is asked for, and its arrival tells that there is a next page.
        // With a page of 20, say, 21 rows give 20 cards and a cursor 20 further on; exactly 20
        // rows give no cursor.
        params.emplace_back(static_cast<std::int64_t>(kPageSize + 1));
        params.emplace_back(offset);
        auto rows = db.query(sql, params);
        JSONArray items;
        for (std::size_t i = 0; i < rows.size() && i < kPageSize; ++i) items.emplace_back(cardJSON(rows[i], false));
        JSONObject o;
        o.set("items", JSONValue(std::move(items)));
        if (rows.size() > kPageSize)
            o.set("next", JSONValue(std::to_string(offset + static_cast<std::int64_t>(kPageSize))));
        return ok(std::move(o));
    }

    WebReply count() {
        auto n = db.query("SELECT COUNT(*) FROM venue_items WHERE state = 'public'");
        // json_each gives one row per gear entry, so this counts distinct models over the public
        // items: two setups that use the same model add one.
        auto types = db.query(
            "SELECT COUNT(DISTINCT json_extract(g.value, '$.model')) FROM venue_items i, json_each(i.gear) g WHERE i.state = 'public'");
        JSONObject o;
        o.set("count", JSONValue(static_cast<long long>(WebDatabase::integer(n[0][0]))));
        o.set("gearTypes", JSONValue(static_cast<long long>(WebDatabase::integer(types[0][0]))));
        return ok(std::move(o));
    }

    WebReply itemRoute(const JSONObject& body, const std::string& device) {
        const std::string* id = textAt(body, "id");
        if (!id) return failure(400, "bad_request");
        auto r = item(*id);
        if (!r) return failure(404, "not_found");
        // Removed is told to any device that has the id. For a checking, held or refused item
        // others get the same not_found as for an unknown id, so that its existence does not show,
        // while its cook may still read it.
        const std::string state = WebDatabase::text((*r)[cState]);
        if (state == "removed") return failure(410, "gone");
        if (state != "public" && !owns(device, *r)) return failure(404, "not_found");
        JSONObject o = cardJSON(*r, true);
        // The stored document goes out byte for byte, as a shelf serves what it keeps: a
        // placeholder value is written in its place and swapped for the stored text.
        const std::string placeholder = "document-" + randomToken(16);
        o.set("document", JSONValue(placeholder));
        o.set("formatVersion", JSONValue(static_cast<long long>(WebDatabase::integer((*r)[cFormat]))));
        std::string text = compact(JSONValue(std::move(o)));
        // The random part keeps a title or note from holding this same quoted text, which find()
        // might otherwise meet first.
        const std::string quoted = "\"" + placeholder + "\"";
        if (const auto at = text.find(quoted); at != std::string::npos)
            text.replace(at, quoted.size(), WebDatabase::text((*r)[cDocument]));
        return WebReply{200, std::move(text)};
    }

    // Each take is a row kept for good, and each share keeps its document: one device adds only
    // so many of each in any day, counted from the rows themselves so that a restart forgets none.
    bool takesLeft(const std::string& device) {
        // Repeated takes and those of the cook's own items count here too, since they add rows as
        // well. The bound looks one day back from now and does not start afresh at midnight.
        auto n = db.query("SELECT COUNT(*) FROM venue_takes WHERE device = ? AND at > ?", {device, now() - kDay});
        return static_cast<std::size_t>(WebDatabase::integer(n[0][0])) < kTakesPerDay;
    }
    // Shares and updates count together: an update stores a new document and notifies every
    // taker, as much as a share adds.
    bool sharesLeft(std::optional<std::int64_t> cook) {
        // A device that is not a cook yet has no shares or updates to count.
        if (!cook) return true;
        // The numbered ?1 and ?2 let each bound value serve both subqueries. One new item and two
        // updates within the day come to 3.
        auto n = db.query(
            "SELECT (SELECT COUNT(*) FROM venue_items WHERE cook = ?1 AND created > ?2) + (SELECT COUNT(*) FROM venue_updates WHERE cook = ?1 AND at > ?2)",
            {*cook, now() - kDay});
        return static_cast<std::size_t>(WebDatabase::integer(n[0][0])) < kSharesPerDay;
    }

    // Logs a take and tells the client between which times to ask whether the setup was kept. The
    // token in the reply is what kept() needs later.
    WebReply take(const JSONObject& body, const std::string& device) {
        const std::string* id = textAt(body, "id");
        const JSONValue* counted = body.find("counted");
        // The test asks for the kind, not the value: a `counted` of false passes here and gives a
        // take that does not count.
        if (!id || !counted || !counted->boolean()) return failure(400, "bad_request");
        const JSONValue* part = body.find("part");
        if (part && !part->isNull() && !part->string()) return failure(400, "bad_request");
        if (!takesLeft(device)) return failure(429, "rate_limited");
        auto r = item(*id);
        if (!r) return failure(404, "not_found");
        const std::string state = WebDatabase::text((*r)[cState]);
        if (state == "removed") return failure(410, "gone");
        const bool own = owns(device, *r);
        if (state != "public" && !own) return failure(404, "not_found");
        // A take of one part names one of the item's own parts; the log keeps nothing else.
        if (part && part->string()) {
            const auto parts = support::json::decode<std::vector<std::string>>(
                parsedOr(WebDatabase::text((*r)[cParts]), JSONValue(JSONArray{})));
            if (!parts || std::find(parts->begin(), parts->end(), *part->string()) == parts->end())
                return refusedField(400, "bad_request", "part", "A take names one of the setup's parts, or none.");
        }
        // Asked before the insert below, whose row would otherwise be found as an earlier take. An
        // earlier take that did not count makes this one a repeat just the same.
        const bool again = !db.query("SELECT 1 FROM venue_takes WHERE item = ? AND device = ?", {*id, device}).empty();
        // A take counts when the client asks for it, it is the device's first of this item and the
        // item is not its own. kept() refuses an answer to any other.
        const bool counts = *counted->boolean() && !again && !own;
        const std::string token = "t-" + randomToken(16);
        const double at = now();
        db.run("INSERT INTO venue_takes (token, item, device, counted, part, at) VALUES (?, ?, ?, ?, ?, ?)",
               {token, *id, device, static_cast<std::int64_t>(counts),
                part && part->string() ? Value(*part->string()) : Value(nullptr), at});
        JSONObject o;
        o.set("again", JSONValue(again));
        o.set("counted", JSONValue(counts));
        o.set("takeToken", JSONValue(token));
        o.set("askFrom", JSONValue(iso(at + kKeepWindowOpens)));
        o.set("askUntil", JSONValue(iso(at + kKeepWindowCloses)));
        return ok(std::move(o));
    }

    // The token stands in for a pass: whoever holds it answers for that take, so no device is
    // looked up. Each refusal has its own word, and both ends of the window still count as inside
    // it.
    WebReply kept(const JSONObject& body) {
        const std::string* token = textAt(body, "takeToken");
        const JSONValue* kept = body.find("kept");
        if (!token || !kept || !kept->boolean()) return failure(400, "bad_request");
        auto rows = db.query("SELECT counted, answered, at, item FROM venue_takes WHERE token = ?", {*token});
        if (rows.empty()) return failure(404, "unknown_take");
        const auto& t = rows[0];
        if (!WebDatabase::integer(t[0])) return failure(409, "not_counted");
        if (WebDatabase::integer(t[1])) return failure(409, "already_answered");
        const double at = WebDatabase::real(t[2]);
        if (now() < at + kKeepWindowOpens) return failure(409, "too_early");
        if (now() > at + kKeepWindowCloses) return failure(409, "too_late");
        // A `kept` of false settles the question too but adds no keep. Setting `answered` is what
        // stops a second answer from adding another.
        db.run("UPDATE venue_takes SET answered = 1, kept = ? WHERE token = ?",
               {static_cast<std::int64_t>(*kept->boolean()), *token});
        if (*kept->boolean()) db.run("UPDATE venue_items SET keeps = keeps + 1 WHERE id = ?", {t[3]});
        return ok();
    }

    WebReply flag(const JSONObject& body, const std::string& device) {
        const std::string* id = textAt(body, "id");
        if (!id) return failure(400, "bad_request");
        auto r = item(*id);
        if (!r) return failure(404, "not_found");
        // The key on item and device makes repeated flags from one device count once, and OR
        // IGNORE turns the repeat into a quiet success.
        db.run("INSERT OR IGNORE INTO venue_flags (item, device) VALUES (?, ?)", {*id, device});
        // Three people who see something off put it aside for a look.
        auto n = db.query("SELECT COUNT(*) FROM venue_flags WHERE item = ?", {*id});
        // Just a public item is moved, so flags do not overwrite the state of one that is refused
        // or removed, nor the reason of one already held.
        if (WebDatabase::integer(n[0][0]) >= 3 && WebDatabase::text((*r)[cState]) == "public")
            db.run("UPDATE venue_items SET state = 'held', reason = 'Held for a look after reports.' WHERE id = ?",
                   {*id});
        return ok();
    }

    // The device's newest notices, oldest first, and of them only those that fit in the reply's
    // bytes, so that a table written before its rows were bounded still answers within a
    // client's cap.
    WebReply notices(const std::string& device) {
        // Newest first, so that the newest notices get the room when bytes run short; the list is
        // turned round at the end.
        auto rows = db.query(
            "SELECT id, kind, item, title, version, note, at, message FROM venue_notices WHERE device = ? ORDER BY at DESC, rowid DESC LIMIT ?",
            {device, static_cast<std::int64_t>(kNoticesPerDevice)});
        JSONArray list;
        std::size_t bytes = 0;
        for (const auto& r : rows) {
            JSONObject o;
            o.set("id", JSONValue(WebDatabase::text(r[0])));
            o.set("kind", JSONValue(WebDatabase::text(r[1])));
            o.set("vennickId", JSONValue(WebDatabase::text(r[2])));
            o.set("title", JSONValue(WebDatabase::text(r[3])));
            o.set("version", JSONValue(static_cast<long long>(WebDatabase::integer(r[4]))));
            o.set("note", JSONValue(WebDatabase::text(r[5])));
            o.set("at", JSONValue(iso(WebDatabase::real(r[6]))));
            o.set("message", JSONValue(WebDatabase::text(r[7])));
            JSONValue notice(std::move(o));
            // The 1 stands for the comma between two notices.
            const std::size_t size = compact(notice).size() + 1;
            // A notice that does not fit is passed over without ending the list: with 100 bytes
            // left, one of 150 is skipped and an older one of 80 still goes in.
            if (bytes + size > kNoticesReplyBytes) continue;
            bytes += size;
            list.push_back(std::move(notice));
        }
        std::reverse(list.begin(), list.end());
        JSONObject o;
        o.set("notices", JSONValue(std::move(list)));
        return ok(std::move(o));
    }

    // The limits check of a share or update: the refusal with the lines to fix, or nothing. The
    // document is checked as the setup it is; the card's own fields, which every shelf list and
    // the cook's own list carry, are checked as they would stand in that setup, so that no card
    // holds a title, line, part, gear entry or requirement longer or more than a setup may. An
    // update's note is held to what the share flow counts.
    std::optional<WebReply> refusal(const ShareFields& f, const std::string& note = {}) {
        auto violations = quendalkit::SharedSetupLimits::check(f.document).violations;
        // This second check waits until the document itself has passed, and it works on a copy, so
        // the stored document stays as it was sent. It catches a card whose title is too long
        // beside a document whose own title is fine.
        if (violations.empty() && f.document.object()) {
            JSONValue card = f.document;
            card.object()->set("title", JSONValue(f.title));
            card.object()->set("line", JSONValue(f.line));
            card.object()->set("parts", f.parts);
            card.object()->set("gear", f.gear);
            card.object()->set("requirements", f.requirements);
            violations = quendalkit::SharedSetupLimits::check(card).violations;
        }
        // Length is counted in UTF-16 units, so an emoji outside the basic plane counts as 2.
        if (const std::size_t units = support::unicode::utf16Length(note); units > kNoteLimit)
            violations.push_back({"note", "text-length",
                                  "The note must be at most " + std::to_string(kNoteLimit) + " characters (it has " +
                                      std::to_string(units) + ")."});
        if (violations.empty()) return std::nullopt;
        JSONObject o;
        o.set("error", JSONValue("refused"));
        o.set("message", JSONValue("This setup was not shared. Fix the lines below and try again."));
        o.set("violations", support::encode(violations));
        return reply(422, JSONValue(std::move(o)));
    }

    // Reads the item and the cook back after the write, so the reply shows what was stored. Both
    // must exist, since the results are used without a test; share() and update() call this once
    // they do.
    WebReply outcome(const std::string& id, std::int64_t cook) {
        auto r = item(id);
        auto handle = db.query("SELECT handle FROM venue_cooks WHERE id = ?", {cook});
        JSONObject o;
        o.set("id", JSONValue(id));
        o.set("state", JSONValue(WebDatabase::text((*r)[cState])));
        o.set("version", JSONValue(static_cast<long long>(WebDatabase::integer((*r)[cVersion]))));
        if (!WebDatabase::isNull((*r)[cReason])) o.set("reason", JSONValue(WebDatabase::text((*r)[cReason])));
        o.set("handle", JSONValue(WebDatabase::text(handle[0][0])));
        return ok(std::move(o));
    }

    // Goes through the refusals before the first write, so a refused share leaves no cook, new
    // handle or item behind. A first share needs a handle. A later one may leave it out, or send a
    // new one, which then shows on all of the cook's cards, since cards look the handle up.
    WebReply share(const JSONObject& body, const std::string& device) {
        auto fields = shareFields(body);
        if (!fields) return failure(400, "bad_request");
        auto cook = cookOf(device);
        const JSONValue* handleValue = body.find("handle");
        std::optional<std::string> handle;
        // A handle that is not text is treated as not sent.
        if (handleValue && handleValue->string()) handle = *handleValue->string();
        if (handle) {
            // Held to the rule the share flow checks before it sends: a short plain word that
            // every card of its cook shows.
            if (auto problem = quendalkit::ShareFields::handleProblem(*handle))
                return refusedField(400, "bad_request", "handle", *problem);
            // Normalized before the search below, so that the form compared is the form stored.
            handle = quendalkit::ShareFields::normalizedHandle(*handle);
        }
        if (cook) {
            auto closed = db.query("SELECT closed_reason FROM venue_cooks WHERE id = ?", {*cook});
            if (!WebDatabase::isNull(closed[0][0])) return failure(403, "sharing_closed");
        }
        if (handle) {
            // A handle held by this same cook is no clash, so sending the current one again
            // passes.
            auto holder = db.query("SELECT id FROM venue_cooks WHERE handle = ?", {*handle});
            if (!holder.empty() && (!cook || WebDatabase::integer(holder[0][0]) != *cook))
                return failure(409, "handle_taken");
        } else if (!cook) {
            return failure(400, "bad_request", "Pick a handle for your first share.");
        }
        if (auto refused = refusal(*fields)) return *refused;
        // Asked after the limits, so a setup that breaks them gets its lines to fix even when the
        // day's shares are used up.
        if (!sharesLeft(cook)) return failure(429, "rate_limited");
        if (!cook) {
            db.run("INSERT INTO venue_cooks (device, handle) VALUES (?, ?)", {device, *handle});
            cook = cookOf(device);
        } else if (handle) {
            db.run("UPDATE venue_cooks SET handle = ? WHERE id = ?", {*handle, *cook});
        }
        // 6 random bytes give an id of vk- and 12 hex digits. The item starts as checking, and
        // review() or decide() moves it on.
        const std::string id = "vk-" + randomToken(6);
        insertItem(id, *cook, *fields, "checking", now());
        return outcome(id, *cook);
    }

    // Replaces the item in place: id, keeps and creation time stay, and the version goes up by
    // one. The state returns to checking, so the item leaves the public list until it is settled
    // again; this also gives a refused or held item another check. An unknown item and someone
    // else's get the same answer.
    WebReply update(const JSONObject& body, const std::string& device) {
        auto fields = shareFields(body);
        const std::string* id = textAt(body, "id");
        if (!fields || !id) return failure(400, "bad_request");
        const JSONValue* noteValue = body.find("note");
        if (noteValue && !noteValue->isNull() && !noteValue->string()) return failure(400, "bad_request");
        auto r = item(*id);
        if (!r || !owns(device, *r)) return failure(404, "not_found");
        if (WebDatabase::text((*r)[cState]) == "removed") return failure(410, "gone");
        // owns() has shown that this device has a cook, so `cook` can be dereferenced below
        // without a test.
        auto cook = cookOf(device);
        auto closed = db.query("SELECT closed_reason FROM venue_cooks WHERE id = ?", {*cook});
        if (!WebDatabase::isNull(closed[0][0])) return failure(403, "sharing_closed");
        // Trimmed as the client trims it before sending, so that both count the same units.
        const std::string note =
            noteValue && noteValue->string() ? support::unicode::trimmed(*noteValue->string()) : std::string();
        if (auto refused = refusal(*fields, note)) return *refused;
        if (!sharesLeft(cook)) return failure(429, "rate_limited");
        // Drops just the rows sharesLeft() has stopped counting: it counts those later than a day
        // ago, and this deletes those at or before that moment. The new row must go in as well, or
        // updates would escape the day's bound.
        db.run("DELETE FROM venue_updates WHERE at <= ?", {now() - kDay});
        db.run("INSERT INTO venue_updates (cook, item, at) VALUES (?, ?, ?)", {*cook, *id, now()});
        db.run(
            "UPDATE venue_items SET title = ?, line = ?, parts = ?, gear = ?, requirements = ?, document = ?, format_version = ?, models = ?, state = 'checking', reason = NULL, note = ?, version = version + 1, updated = ?, review_at = ? WHERE id = ?",
            {fields->title, fields->line, compact(fields->parts), compact(fields->gear), compact(fields->requirements),
             compact(fields->document), fields->formatVersion, fields->models,
             note.empty() ? Value(nullptr) : Value(note), now(), now() + kReviewDelay, *id});
        // Read again so that the notices carry the new title and version.
        auto updated = item(*id);
        auto handle = db.query("SELECT handle FROM venue_cooks WHERE id = ?", {*cook});
        notifyTakers(*updated, "update", note,
                     WebDatabase::text(handle[0][0]) + " shared version " +
                         std::to_string(WebDatabase::integer((*updated)[cVersion])) + " of “" + fields->title + "”.");
        return outcome(*id, *cook);
    }

    // Serves both the cook's own request and takeDown(). `r` is the row from before the change;
    // its title and version still hold, as neither is touched here. Callers first make sure the
    // item is not removed yet, or takers would be told twice.
    void remove(const Row& r) {
        db.run("UPDATE venue_items SET state = 'removed', reason = 'Taken down by its cook.', updated = ? WHERE id = ?",
               {now(), r[cId]});
        notifyTakers(r, "removed", "", "“" + WebDatabase::text(r[cTitle]) + "” was taken down by its cook.");
    }

    WebReply takedown(const JSONObject& body, const std::string& device) {
        const std::string* id = textAt(body, "id");
        if (!id) return failure(400, "bad_request");
        auto r = item(*id);
        if (!r || !owns(device, *r)) return failure(404, "not_found");
        if (WebDatabase::text((*r)[cState]) == "removed") return failure(410, "gone");
        remove(*r);
        return ok();
    }

    // A device without a cook gets null and an empty list, not an error. The list holds the cook's
    // items in every state, removed ones too, with the state and reason that tell why one is not
    // on the shelf.
    WebReply mine(const std::string& device) {
        auto cook = cookOf(device);
        JSONObject o;
        o.set("cook", cook ? cookJSON(*cook) : JSONValue(nullptr));
        JSONArray list;
        if (cook) {
            auto rows = db.query(std::string("SELECT ") + kItemColumns +
                                     " FROM venue_items i WHERE i.cook = ? ORDER BY i.created DESC, i.id",
                                 {*cook});
            for (const auto& r : rows) list.emplace_back(cardJSON(r, true));
        }
        o.set("vennick", JSONValue(std::move(list)));
        return ok(std::move(o));
    }

    // Marks the device as present today; a second call on the same UTC day changes nothing.
    // cookJSON() counts these rows as kitchenDays, and as they hang on the device, days from
    // before its first share count too.
    WebReply day(const std::string& device) {
        db.run("INSERT OR IGNORE INTO venue_days (device, day) VALUES (?, ?)", {device, utcDay(now())});
        return ok();
    }

    WebReply route(const WebRequest& req) {
        // Comes first, so that the handlers find due shares already settled.
        review();
        const std::string& path = req.path;
        if (req.method == "GET") {
            if (path == "/api/shelf") return shelf(req);
            if (path == "/api/shelf/count") return count();
            return failure(404, "no_route");
        }
        if (req.method != "POST") return failure(405, "method_not_allowed");
        // Measured before parsing, so an oversized share or update is refused without the cost of
        // reading it as JSON.
        if (path == "/api/shelf/share" || path == "/api/shelf/update")
            if (req.body.size() > kMaxShareBody) return failure(413, "too_big");
        auto parsed = support::parseJSON(req.body);
        if (!parsed || !parsed->object()) return failure(400, "bad_request", "The body is not a JSON object.");
        const JSONObject& body = *parsed->object();

        if (path == "/api/pass") {
            // Each new pass is a new device and a row kept for good: only so many an hour.
            while (!newPasses.empty() && newPasses.front() <= now() - kNewPassWindow) newPasses.pop_front();
            // After the pops the list holds just the window's passes, oldest first. The count is
            // taken before this request is added: with a bound of 5, say, the fifth gets through
            // and the sixth is refused until the oldest leaves the window.
            if (newPasses.size() >= kNewPassesPerWindow) return failure(429, "rate_limited");
            newPasses.push_back(now());
            const std::string device = "d-" + randomToken(12);
            return passReply(issue(device));
        }
        if (path == "/api/pass/renew") {
            const std::string* pass = textAt(body, "pass");
            if (!pass) return failure(400, "invalid_pass");
            // Expiry is not looked at: a pass past its time can still be renewed, while a revoked
            // one cannot.
            auto rows = db.query("SELECT device, revoked FROM venue_passes WHERE digest = ?", {digestOf(*pass)});
            if (rows.empty()) return failure(400, "invalid_pass");
            if (WebDatabase::integer(rows[0][1])) return failure(403, "revoked");
            // The old pass ends here, and the new one goes to the same device, so its cook, takes
            // and notices carry over.
            db.run("DELETE FROM venue_passes WHERE digest = ?", {digestOf(*pass)});
            return passReply(issue(WebDatabase::text(rows[0][0])));
        }
        // Handled before the tables below, since it goes by the take token and needs no pass.
        if (path == "/api/shelf/kept") return kept(body);

        using Handler = WebReply (Impl::*)(const JSONObject&, const std::string&);
        // Handlers are split by what they read: these need the body as well, those in deviceOnly
        // just the device. A new route that needs a pass must be entered in one of the two, or it
        // answers no_route.
        static const std::map<std::string, Handler> withDevice = {
            {"/api/shelf/item", &Impl::itemRoute}, {"/api/shelf/take", &Impl::take},
            {"/api/shelf/flag", &Impl::flag},      {"/api/shelf/share", &Impl::share},
            {"/api/shelf/update", &Impl::update},  {"/api/shelf/takedown", &Impl::takedown},
        };
        static const std::map<std::string, WebReply (Impl::*)(const std::string&)> deviceOnly = {
            {"/api/shelf/notices", &Impl::notices}, {"/api/shelf/mine", &Impl::mine}, {"/api/shelf/day", &Impl::day}};
        auto a = withDevice.find(path);
        auto b = deviceOnly.find(path);
        // An unknown path is refused before the pass is looked at, so it answers 404 with or
        // without a valid one.
        if (a == withDevice.end() && b == deviceOnly.end()) return failure(404, "no_route");
        auto who = device(body);
        if (auto* refusedReply = std::get_if<WebReply>(&who)) return *refusedReply;
        const std::string& dev = std::get<std::string>(who);
        return a != withDevice.end() ? (this->*(a->second))(body, dev) : (this->*(b->second))(dev);
    }
};

// The tables are made before the route is mounted, so no request meets a database without them; if
// making them fails, the exception leaves the constructor and nothing is mounted.
VenueService::VenueService(Web& web, bool seedDemoShelf) : impl_(std::make_shared<Impl>(web)) {
    impl_->migrate(seedDemoShelf);
    // The handler holds Impl weakly: once the service is gone a request gets 503, and during a
    // request `self` keeps Impl alive until the answer is made.
    std::weak_ptr<Impl> weak = impl_;
    web.mount(kHost, "/api/", [weak](const WebRequest& req) {
        auto self = weak.lock();
        if (!self) return WebReply{503, R"({"error":"unavailable"})"};
        return self->route(req);
    });
}

// Goes past the hourly bound, which is counted in route() alone. Each call stands for a new
// device.
std::string VenueService::issuePass() { return impl_->issue("d-" + randomToken(12)); }

void VenueService::revokePass(const std::string& pass) {
    // The row is kept and marked, so that device() answers revoked and not invalid_pass. An
    // unknown pass changes nothing and raises no error.
    impl_->db.run("UPDATE venue_passes SET revoked = 1 WHERE digest = ?", {digestOf(pass)});
}

void VenueService::expirePass(const std::string& pass) {
    // One second back is enough for device() to answer pass_expired at the next request; the pass
    // can still be renewed.
    impl_->db.run("UPDATE venue_passes SET expires = ? WHERE digest = ?", {impl_->now() - 1, digestOf(pass)});
}

// While the reason is set, share() and update() refuse and the cook's cards show it. Items already
// public stay on the shelf, and the cook can still take them down. The handle matches without
// regard to ASCII case, by the column's collation.
void VenueService::closeSharing(const std::string& handle, const std::string& reason) {
    impl_->db.run("UPDATE venue_cooks SET closed_reason = ? WHERE handle = ?", {reason, handle});
}

// Turning this off hands the waiting shares back to review(), which settles those past their time
// at the next request.
void VenueService::setReviewByHand(bool byHand) { impl_->byHand = byHand; }
bool VenueService::reviewsByHand() const { return impl_->byHand.load(); }

// Adds to the count without a take behind it and whatever the item's state; a negative number
// lowers it.
void VenueService::addKeeps(const std::string& itemID, int keeps) {
    impl_->db.run("UPDATE venue_items SET keeps = keeps + ? WHERE id = ?", {static_cast<std::int64_t>(keeps), itemID});
}

bool VenueService::publishUpdate(const std::string& itemID, const std::string& note) {
    auto r = impl_->item(itemID);
    if (!r || WebDatabase::text((*r)[cState]) != "public") return false;
    // Unlike update(), this skips the check: the item stays public, its document is unchanged and
    // the cook's daily bound is not touched. Takers get the same kind of notice.
    impl_->db.run("UPDATE venue_items SET version = version + 1, updated = ?, note = ? WHERE id = ?",
                  {impl_->now(), note.empty() ? Value(nullptr) : Value(note), itemID});
    auto updated = impl_->item(itemID);
    auto handle = impl_->db.query("SELECT handle FROM venue_cooks WHERE id = ?", {(*updated)[cCook]});
    const std::string cook = handle.empty() ? std::string() : WebDatabase::text(handle[0][0]);
    impl_->notifyTakers(*updated, "update", note,
                        cook + " shared version " + std::to_string(WebDatabase::integer((*updated)[cVersion])) +
                            " of “" + WebDatabase::text((*updated)[cTitle]) + "”.");
    return true;
}

// Stored without parsing or checking, so itemRoute() sends exactly these bytes, whether or not
// they are JSON. The card's own columns keep their values. If the item is still checking, review()
// will judge this text.
void VenueService::serveDocument(const std::string& itemID, const std::string& rawDocument) {
    impl_->db.run("UPDATE venue_items SET document = ? WHERE id = ?", {rawDocument, itemID});
}

// None means an unknown id; a removed item still has its document.
std::optional<std::string> VenueService::documentOf(const std::string& itemID) {
    auto r = impl_->item(itemID);
    if (!r) return std::nullopt;
    return WebDatabase::text((*r)[cDocument]);
}

std::vector<VenueService::ShelfRow> VenueService::publicItems() {
    std::vector<ShelfRow> out;
    for (const auto& r : impl_->db.query("SELECT id, title FROM venue_items WHERE state = 'public' ORDER BY title, id"))
        out.push_back({WebDatabase::text(r[0]), WebDatabase::text(r[1])});
    return out;
}

// Oldest first, with rowid settling takes of the same moment. A take that names no part comes out
// with empty text.
std::vector<VenueService::TakeLog> VenueService::takesOf(const std::string& itemID) {
    std::vector<TakeLog> out;
    for (const auto& r : impl_->db.query(
             "SELECT counted, IFNULL(part, '') FROM venue_takes WHERE item = ? ORDER BY at, rowid", {itemID}))
        out.push_back({WebDatabase::integer(r[0]) != 0, WebDatabase::text(r[1])});
    return out;
}

// The state as last written: a share whose time has come still reads checking here until a request
// runs review().
std::optional<std::string> VenueService::itemState(const std::string& itemID) {
    auto r = impl_->item(itemID);
    if (!r) return std::nullopt;
    return WebDatabase::text((*r)[cState]);
}

std::vector<VenueService::ItemRow> VenueService::items() {
    std::vector<ItemRow> out;
    // Takers are devices, each counted once and without the cook's own. IFNULL is needed because a
    // comparison with a null device is neither true nor false, and the takes would drop out of the
    // count.
    auto rows = impl_->db.query(
        "SELECT i.id, i.title, c.handle, i.state, i.reason, i.version, i.keeps, (SELECT COUNT(DISTINCT t.device) FROM venue_takes t WHERE t.item = i.id AND t.device != IFNULL(c.device, '')), IFNULL(c.device, '') LIKE 'seed:%' FROM venue_items i JOIN venue_cooks c ON c.id = i.cook ORDER BY i.created DESC, i.id");
    for (const auto& r : rows) {
        ItemRow row;
        row.id = WebDatabase::text(r[0]);
        row.title = WebDatabase::text(r[1]);
        row.handle = WebDatabase::text(r[2]);
        row.state = WebDatabase::text(r[3]);
        if (!WebDatabase::isNull(r[4])) row.reason = WebDatabase::text(r[4]);
        row.version = WebDatabase::integer(r[5]);
        row.keeps = WebDatabase::integer(r[6]);
        row.takers = WebDatabase::integer(r[7]);
        row.seeded = WebDatabase::integer(r[8]) != 0;
        out.push_back(std::move(row));
    }
    return out;
}

// Demo cooks are left out by the prefix of their device. The others come in order of id, and a
// cook's row is made at the first share.
std::vector<VenueService::CookRow> VenueService::sharingCooks() {
    std::vector<CookRow> out;
    for (const auto& r : impl_->db.query(
             "SELECT handle, closed_reason FROM venue_cooks WHERE IFNULL(device, '') NOT LIKE 'seed:%' ORDER BY id")) {
        CookRow row;
        row.handle = WebDatabase::text(r[0]);
        if (!WebDatabase::isNull(r[1])) row.closedReason = WebDatabase::text(r[1]);
        out.push_back(std::move(row));
    }
    return out;
}

// Settles an item by hand, whatever its state, except that a removed one stays removed. Once it
// leaves checking, review() no longer touches it. A reason given with public is dropped, as it
// would explain a refusal that no longer stands.
bool VenueService::decide(const std::string& itemID, const std::string& state, const std::string& reason) {
    if (state != "public" && state != "held" && state != "refused") return false;
    auto r = impl_->item(itemID);
    if (!r || WebDatabase::text((*r)[cState]) == "removed") return false;
    impl_->db.run("UPDATE venue_items SET state = ?, reason = ?, review_at = NULL WHERE id = ?",
                  {state, state == "public" || reason.empty() ? Value(nullptr) : Value(reason), itemID});
    return true;
}

bool VenueService::addCopies(const std::string& itemID, int count) {
    auto r = impl_->item(itemID);
    if (!r || WebDatabase::text((*r)[cState]) != "public") return false;
    // Copy i gets the id with -copy-i, the title with i after it and times i days back: two copies
    // of Soup are Soup 1 from yesterday and Soup 2 from the day before. They start at version 1
    // without keeps, and a count of 0 or less adds none.
    const double t = impl_->now();
    for (int i = 1; i <= count; ++i)
        impl_->db.run(
            "INSERT INTO venue_items (id, cook, title, line, parts, gear, requirements, document, format_version, models, state, version, created, updated) SELECT ?, cook, title || ' ' || ?, line, parts, gear, requirements, document, format_version, models, 'public', 1, ?, ? FROM venue_items WHERE id = ?",
            {itemID + "-copy-" + std::to_string(i), static_cast<std::int64_t>(i), t - i * kDay, t - i * kDay, itemID});
    return true;
}

// False for an unknown item and for one already removed, so its takers are not told a second time.
bool VenueService::takeDown(const std::string& itemID) {
    auto r = impl_->item(itemID);
    if (!r || WebDatabase::text((*r)[cState]) == "removed") return false;
    impl_->remove(*r);
    return true;
}

void VenueService::reopenSharing(const std::string& handle) {
    impl_->db.run("UPDATE venue_cooks SET closed_reason = NULL WHERE handle = ?", {handle});
}

// Passes that ended earlier keep their own time; the others are moved to one second ago. Each can
// still be renewed by its device unless it is revoked.
void VenueService::expireAllPasses() {
    impl_->db.run("UPDATE venue_passes SET expires = ? WHERE expires > ?", {impl_->now() - 1, impl_->now() - 1});
}

// There is no way back from this: renewing is refused too, so a client must ask for a new pass and
// then counts as a new device, without its former cook or takes.
void VenueService::revokeAllPasses() { impl_->db.run("UPDATE venue_passes SET revoked = 1"); }

} // namespace simweb::venue
