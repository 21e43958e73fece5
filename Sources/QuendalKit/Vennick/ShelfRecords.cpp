/*
 * Reads the replies that need more than a plain record decode, and fills a share's fields from a
 * setup. Each reader parses the body to a tree and gives none unless the top level is an object.
 * They differ in how much damage they accept: ShelfNotice::readList is all or nothing, while
 * ShelfMine::read keeps whatever parts it can decode.
 */
#include "QuendalKit/Vennick/ShelfRecords.h"

#include "Support/ISO8601.h"

namespace quendalkit {

namespace ShelfDates {

// Each attempt accepts just one form, so both are needed to read text with and without a fraction.
std::optional<support::Date> parse(std::string_view text) {
    if (auto d = support::parseISO8601(text, support::ISO8601Fraction::required)) return d;
    return support::parseISO8601(text, support::ISO8601Fraction::none);
}

} // namespace ShelfDates

// An unrecognised word gives none here, but the text itself stays in state.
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
    // The card's keys sit at the top level beside the document, so the whole tree is decoded as a
    // card and the extra keys are ignored.
    auto card = support::decode<ShelfCard>(*tree);
    if (!card) return std::nullopt;
    ShelfItem item;
    item.card = std::move(*card);
    item.document = *document;
    // The version never makes the item unreadable. A missing, non-integer or out-of-range value
    // leaves 1: 9007199254740991 is kept, 9007199254740992 is not.
    item.formatVersion = 1;
    if (const JSONValue* f = tree->object()->find("formatVersion")) {
        constexpr std::int64_t kLargest = 9007199254740991; // 2^53 - 1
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
    // Tests only for keys of the wrong type. A missing key passes as an empty inner optional, so
    // {} reads as a receipt with both flags false and no token or dates.
    if (!again || !token || !counted || !from || !until) return std::nullopt;
    TakeReceipt r;
    r.again = again->value_or(false);
    r.takeToken = *token;
    r.counted = counted->value_or(false);
    // An unparsable date leaves the field empty and the rest of the receipt intact.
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
    // A cook that is null or fails to decode is left absent without affecting the cards.
    if (const JSONValue* cook = o.find("cook"); cook && !cook->isNull())
        if (auto c = support::decode<ShelfCook>(*cook)) mine.cook = std::move(*c);
    // Cards are decoded one by one so that a bad one drops out alone: three elements with an
    // unreadable second give two cards, still in order. A value that is not an array gives an
    // empty list.
    if (const JSONValue* list = o.find("vennick"); list && list->array())
        for (const auto& element : *list->array())
            if (auto card = support::decode<ShelfCard>(element)) mine.vennick.push_back(std::move(*card));
    return mine;
}

// The listed fields are copied beside the document, which holds the whole setup, so both describe
// the same setup at the time of the call.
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

} // namespace quendalkit
