#include "QuendalKit/Vennick/ShelfRecords.h"

#include <cctype>
#include <ctime>

namespace quendalkit {

namespace ShelfDates {

namespace {

// Reads `n` digits at `pos`; false when they are not there.
bool digits(std::string_view s, std::size_t& pos, int n, int& out) {
    if (pos + static_cast<std::size_t>(n) > s.size()) return false;
    out = 0;
    for (int i = 0; i < n; ++i) {
        const char c = s[pos + static_cast<std::size_t>(i)];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    pos += static_cast<std::size_t>(n);
    return true;
}

bool literal(std::string_view s, std::size_t& pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    ++pos;
    return true;
}

std::optional<support::Date> parseForm(std::string_view s, bool fraction) {
    std::size_t p = 0;
    int year, month, day, hour, minute, second;
    if (!digits(s, p, 4, year) || !literal(s, p, '-') || !digits(s, p, 2, month) || !literal(s, p, '-') ||
        !digits(s, p, 2, day) || !literal(s, p, 'T') || !digits(s, p, 2, hour) || !literal(s, p, ':') ||
        !digits(s, p, 2, minute) || !literal(s, p, ':') || !digits(s, p, 2, second))
        return std::nullopt;
    double frac = 0;
    if (fraction) {
        if (!literal(s, p, '.')) return std::nullopt;
        double scale = 0.1;
        const std::size_t start = p;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            frac += (s[p] - '0') * scale;
            scale /= 10;
            ++p;
        }
        if (p == start) return std::nullopt;
    }
    int offset = 0;
    if (literal(s, p, 'Z')) {
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        const int sign = s[p] == '-' ? -1 : 1;
        ++p;
        int oh, om;
        if (!digits(s, p, 2, oh) || !literal(s, p, ':') || !digits(s, p, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 60) return std::nullopt;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t t = timegm(&tm);
    return support::Date::fromUnix(static_cast<double>(t) - offset + frac);
}

}  // namespace

std::optional<support::Date> parse(std::string_view text) {
    if (auto d = parseForm(text, true)) return d;
    return parseForm(text, false);
}

}  // namespace ShelfDates

std::optional<ShelfState> ShelfCard::shelfState() const {
    if (!state) return std::nullopt;
    return support::fromRawValue<ShelfState>(*state);
}

std::optional<support::Date> ShelfCard::updated() const { return ShelfDates::parse(updatedAt); }

std::optional<ShelfItem> ShelfItem::read(std::string_view body) {
    auto tree = support::parseJSON(body);
    if (!tree || !tree->object() || tree->object()->empty()) return std::nullopt;
    const JSONValue* document = tree->object()->find("document");
    if (!document) return std::nullopt;
    auto card = support::decode<ShelfCard>(*tree);
    if (!card) return std::nullopt;
    ShelfItem item;
    item.card = std::move(*card);
    item.document = *document;
    item.formatVersion = 1;
    if (const JSONValue* f = tree->object()->find("formatVersion")) {
        constexpr std::int64_t kLargest = 9007199254740991;  // 2^53 - 1
        if (auto n = f->integer(); n && *n <= kLargest && *n >= -kLargest) item.formatVersion = *n;
    }
    return item;
}

std::optional<TakeReceipt> TakeReceipt::read(std::string_view body) {
    auto tree = support::parseJSON(body);
    if (!tree || !tree->object()) return std::nullopt;
    const auto& o = *tree->object();
    auto again = support::decodeOptionalMember<bool>(o, "again");
    auto token = support::decodeOptionalMember<std::string>(o, "takeToken");
    auto counted = support::decodeOptionalMember<bool>(o, "counted");
    auto from = support::decodeOptionalMember<std::string>(o, "askFrom");
    auto until = support::decodeOptionalMember<std::string>(o, "askUntil");
    if (!again || !token || !counted || !from || !until) return std::nullopt;
    TakeReceipt r;
    r.again = again->value_or(false);
    r.takeToken = *token;
    r.counted = counted->value_or(false);
    if (*from) r.askFrom = ShelfDates::parse(**from);
    if (*until) r.askUntil = ShelfDates::parse(**until);
    return r;
}

std::optional<std::vector<ShelfNotice>> ShelfNotice::readList(std::string_view body) {
    auto tree = support::parseJSON(body);
    if (!tree || !tree->object()) return std::nullopt;
    auto list = support::decodeMember<std::vector<ShelfNotice>>(*tree->object(), "notices");
    if (!list) return std::nullopt;
    return std::move(*list);
}

std::optional<ShelfMine> ShelfMine::read(std::string_view body) {
    auto tree = support::parseJSON(body);
    if (!tree || !tree->object()) return std::nullopt;
    const auto& o = *tree->object();
    ShelfMine mine;
    if (const JSONValue* cook = o.find("cook"); cook && !cook->isNull())
        if (auto c = support::decode<ShelfCook>(*cook)) mine.cook = std::move(*c);
    if (const JSONValue* list = o.find("vennick"); list && list->array())
        for (const auto& element : *list->array())
            if (auto card = support::decode<ShelfCard>(element)) mine.vennick.push_back(std::move(*card));
    return mine;
}

ShareRequest ShareRequest::from(const SharedSetup& setup, std::optional<std::string> handle) {
    ShareRequest r;
    r.handle = std::move(handle);
    r.title = setup.title;
    r.line = setup.line;
    r.parts = setup.parts;
    r.gear = setup.gear;
    r.requirements = setup.requirements;
    r.document = setup.json();
    r.formatVersion = setup.formatVersion;
    return r;
}

}  // namespace quendalkit
