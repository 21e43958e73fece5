/*
 * Accepts JSON reports on one mounted route and keeps the newest in a database table. A request is
 * checked in order for path, method, size, media type, JSON syntax and the exact shape of the
 * document, and the first check that fails decides the status and the error text. A report that
 * passes is stored with its body as received, and the oldest rows beyond the limit are then
 * deleted. The mounted handler holds the implementation weakly, so it answers 503 once the service
 * is gone.
 */
#include "SimulatedWeb/Fit/FitService.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <set>

#include "Support/JSONValue.h"

namespace simweb::fit {

namespace {

constexpr const char* kService = "fit";
constexpr int kSchemaVersion = 1;

using support::JSONValue;

// The JSON writer escapes the reason, which may quote a key chosen by the sender. If writing
// fails, the reply keeps its status with an empty object as body.
WebReply fitRefusal(int status, const std::string& reason) {
    auto body = support::writeJSON(support::JSONObject::fromMembers({{"error", reason}}), {});
    return WebReply{status, body ? *body : std::string("{}")};
}

std::string fitLower(std::string s) {
    // The parameter is unsigned because std::tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool isJSONMediaType(const std::string& value) {
    // Drops parameters: "Application/JSON ; charset=utf-8" is cut to "Application/JSON ", then
    // trimmed and lower-cased. Without a semicolon find() gives npos and the whole value is kept.
    std::string type = value.substr(0, value.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
    while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
    return fitLower(type) == "application/json";
}

// Whether `value` is an object with exactly `keys`, each a string except those in `booleans`.
bool hasExactly(const JSONValue& value, const std::set<std::string>& keys, const std::set<std::string>& booleans = {}) {
    const auto* object = value.object();
    // With the sizes equal and each key found among the expected ones, none can be missing either.
    if (!object || object->size() != keys.size()) return false;
    for (const auto& [key, member] : *object) {
        if (!keys.contains(key)) return false;
        if (booleans.contains(key) ? !member.boolean() : !member.string()) return false;
    }
    return true;
}

// A null pointer, as for an absent member, is not a fit word.
bool isFitWord(const JSONValue* value) {
    static const std::set<std::string> words{"tested", "checked", "untested", "unavailable"};
    return value && value->string() && words.contains(*value->string());
}

// A line of a take's report also says "works" when it was on and the person said the setup worked.
bool isLineFitWord(const JSONValue* value) {
    return isFitWord(value) || (value && value->string() && *value->string() == "works");
}

// An empty list passes; a null pointer or a value that is not an array does not.
bool arrayOf(const JSONValue* value, const std::function<bool(const JSONValue&)>& each) {
    const auto* array = value ? value->array() : nullptr;
    if (!array) return false;
    return std::all_of(array->begin(), array->end(), each);
}

// Why the document is not a report the app writes; none when it is one.
std::optional<std::string> reportProblem(const JSONValue& doc) {
    const auto* object = doc.object();
    if (!object) return "the report is not a JSON object";
    static const std::set<std::string> keys{"app", "gear", "kind", "lines", "mac", "off"};
    // Unknown keys are looked for before missing ones, so a misspelt "ap" is reported by that name
    // and not as a missing "app".
    for (const auto& [key, member] : *object)
        if (!keys.contains(key)) return "unknown key \"" + key + "\"";
    // Once this loop has passed, every top-level key is present, which the dereferences of
    // doc[...] below rely on.
    for (const auto& key : keys)
        if (!object->contains(key)) return "missing key \"" + key + "\"";
    if (!doc["kind"]->string() || *doc["kind"]->string() != "mac") return "\"kind\" must be \"mac\"";
    if (!doc["app"]->string() || doc["app"]->string()->empty()) return "\"app\" must be a non-empty string";
    if (!hasExactly(*doc["mac"], {"chip", "model", "os"})) return "\"mac\" must hold the strings chip, model and os";
    if (!arrayOf(doc["gear"], [](const JSONValue& g) {
            return hasExactly(g, {"detail", "fit", "name"}) && isFitWord(g["fit"]);
        }))
        return "\"gear\" must be a list of {detail, fit, name}";
    if (!arrayOf(doc["lines"], [](const JSONValue& l) {
            return hasExactly(l, {"fit", "id", "on"}, {"on"}) && isLineFitWord(l["fit"]);
        }))
        return "\"lines\" must be a list of {fit, id, on}";
    if (!arrayOf(doc["off"], [](const JSONValue& o) { return hasExactly(o, {"feature"}); }))
        return "\"off\" must be a list of {feature}";
    return std::nullopt;
}

} // namespace

struct FitService::Impl {
    // Held by reference, so the web and its database must outlive this object.
    Web& web;
    WebDatabase& db;
    explicit Impl(Web& w) : web(w), db(w.database()) {}

    void migrate() {
        // The version is set after the table is created. If the run stops between the two, the
        // next start repeats the step, which IF NOT EXISTS makes harmless.
        if (db.version(kService) >= kSchemaVersion) return;
        db.run(
            "CREATE TABLE IF NOT EXISTS fit_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, received REAL NOT NULL, app TEXT NOT NULL, model TEXT NOT NULL, body TEXT NOT NULL)");
        db.setVersion(kService, kSchemaVersion);
    }

    WebReply answer(const WebRequest& req) {
        if (req.path != kPath) return fitRefusal(404, "no such route");
        if (req.method != "POST") return fitRefusal(400, "a report is sent with POST");
        // Comes before parsing, so an oversized body costs no parse; a body of exactly
        // kMaxReportBody bytes is accepted.
        if (req.body.size() > kMaxReportBody) return fitRefusal(413, "the report is larger than 64 KiB");
        const std::string* type = req.header("content-type");
        if (!type || !isJSONMediaType(*type)) return fitRefusal(400, "the report must be sent as application/json");
        auto doc = support::parseJSON(req.body);
        if (!doc) return fitRefusal(400, "the report is not JSON: " + doc.error().message);
        if (auto problem = reportProblem(*doc)) return fitRefusal(400, *problem);
        // reportProblem() has already shown that app and the mac's model are strings, so the
        // dereferences hold. The trim after the insert works by id: with a limit of 100 and a
        // newest id of 120, ids up to 20 would go.
        db.run("INSERT INTO fit_reports (received, app, model, body) VALUES (?, ?, ?, ?)",
               {web.now(), *(*doc)["app"]->string(), *(*(*doc)["mac"])["model"]->string(), req.body});
        // Ids only grow (AUTOINCREMENT): the newest kKeptReports stay.
        db.run("DELETE FROM fit_reports WHERE id <= (SELECT MAX(id) FROM fit_reports) - ?",
               {static_cast<std::int64_t>(kKeptReports)});
        return WebReply{204, ""};
    }
};

FitService::FitService(Web& web) : impl_(std::make_shared<Impl>(web)) {
    // The table has to exist before the route is mounted, since answer() inserts into it.
    impl_->migrate();
    // A shared pointer captured in the handler would keep the implementation alive for as long as
    // the handler itself.
    std::weak_ptr<Impl> weak = impl_;
    web.mount(kHost, kPath, [weak](const WebRequest& req) {
        auto self = weak.lock();
        if (!self) return WebReply{503, R"({"error":"unavailable"})"};
        return self->answer(req);
    });
}

std::vector<FitService::Kept> FitService::reports() const {
    std::vector<Kept> out;
    // Ids grow with each insert, so this order gives the oldest kept report first.
    for (const auto& row : impl_->db.query("SELECT received, body FROM fit_reports ORDER BY id"))
        out.push_back({WebDatabase::real(row[0]), WebDatabase::text(row[1])});
    return out;
}

// Applies the same checks and storage as the mounted route, without going through the web.
WebReply FitService::answer(const WebRequest& request) { return impl_->answer(request); }

} // namespace simweb::fit
