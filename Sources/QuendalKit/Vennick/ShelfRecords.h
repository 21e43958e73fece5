#pragma once
// The venue's wire records: what its replies carry (cards and cooks, pages, one item with its
// shared-setup document, the count, a take's receipt, notices, a share's outcome, the user's
// own items) and the fields of a share. Keys are the field names; unknown keys are ignored; a
// missing or null optional key takes the default, while a required key that is missing or
// null, or any key of the wrong JSON type, makes the record unreadable. Dates travel as
// ISO 8601 text and are parsed only where stated.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QuendalKit/SharedSetup/SharedSetup.h"
#include "Support/Coding.h"
#include "Support/Date.h"

namespace quendalkit {

enum class ShelfState { checking, public_, held, refused, removed };
enum class ShelfTab { popular, new_ };
enum class ShelfNoticeKind { update, removed };

namespace ShelfDates {
// The venue's date text as a point in time: the internet date-time form with a fraction of a
// second, else without one; a time zone (Z or ±hh:mm) is required. None when neither reads.
std::optional<support::Date> parse(std::string_view text);
} // namespace ShelfDates

struct ShelfCook {
    struct Closed {
        std::string reason;
        bool operator==(const Closed&) const = default;
    };
    std::string handle;
    std::optional<std::string> rank; // the venue's rank name, as sent
    std::int64_t keeps = 0;
    std::int64_t kitchenDays = 0;
    std::optional<Closed> sharingClosed;

    bool operator==(const ShelfCook&) const = default;
};

struct ShelfCard {
    std::string id;
    std::string title;
    std::string line;
    std::vector<std::string> parts;
    std::vector<SharedGear> gear;
    SharedRequirements requirements;
    ShelfCook cook;
    std::int64_t keeps = 0;
    std::int64_t version = 1;
    std::string createdAt;
    std::string updatedAt;
    std::optional<std::string> state;
    std::optional<std::string> reason;
    std::optional<std::string> note;

    // The state when its text is one of the five; none otherwise.
    std::optional<ShelfState> shelfState() const;
    // `updatedAt` parsed; none when it does not parse.
    std::optional<support::Date> updated() const;
    // The label of the card's parts ("Audio only", "Whole recipe", ...).
    std::string kindLabel() const;
    // The listed gear that one of the card's parts uses, in listed order.
    std::vector<SharedGear> displayGear() const;

    bool operator==(const ShelfCard&) const = default;
};

struct ShelfPage {
    std::vector<ShelfCard> items;
    std::optional<std::string> next;
    bool operator==(const ShelfPage&) const = default;
};

struct ShelfItem {
    ShelfCard card;
    JSONValue document; // exactly as the venue sent it
    std::int64_t formatVersion = 1;

    const std::string& id() const { return card.id; }
    // The item reply: the card's keys beside "document" and "formatVersion". None when unreadable.
    static std::optional<ShelfItem> read(std::string_view body);
    bool operator==(const ShelfItem&) const = default;
};

struct ShelfCount {
    std::int64_t count = 0;
    std::int64_t gearTypes = 0;
    bool operator==(const ShelfCount&) const = default;
};

struct TakeReceipt {
    bool again = false;
    std::optional<std::string> takeToken;
    bool counted = false;
    std::optional<support::Date> askFrom;
    std::optional<support::Date> askUntil;

    // Every key optional; a date that does not parse is absent; a key of the wrong type makes
    // the reply unreadable (none).
    static std::optional<TakeReceipt> read(std::string_view body);
    bool operator==(const TakeReceipt&) const = default;
};

struct ShelfNotice {
    std::string id;
    ShelfNoticeKind kind = ShelfNoticeKind::update;
    std::string vennickId;
    std::string title;
    std::int64_t version = 0;
    std::string note;
    std::string at;
    std::string message;

    // The notices reply, {"notices": [...]}; none when it or any notice is unreadable.
    static std::optional<std::vector<ShelfNotice>> readList(std::string_view body);
    bool operator==(const ShelfNotice&) const = default;
};

struct ShareOutcome {
    std::string id;
    ShelfState state = ShelfState::checking;
    std::int64_t version = 1;
    std::optional<std::string> reason;
    std::string handle;
    bool operator==(const ShareOutcome&) const = default;
};

struct ShelfMine {
    std::optional<ShelfCook> cook;
    std::vector<ShelfCard> vennick;

    // Lenient: an unreadable cook is absent and unreadable cards are skipped; only a body that is
    // not a JSON object is unreadable (none).
    static std::optional<ShelfMine> read(std::string_view body);
    bool operator==(const ShelfMine&) const = default;
};

struct ShareRequest {
    std::optional<std::string> handle;
    std::string title;
    std::string line;
    std::vector<std::string> parts;
    std::vector<SharedGear> gear;
    SharedRequirements requirements;
    JSONValue document; // the whole shared setup as a tree
    std::int64_t formatVersion = 1;

    // The fields of a shared setup; the document is the setup's own tree (null when it cannot
    // be written). Nothing is removed here.
    static ShareRequest from(const SharedSetup& setup, std::optional<std::string> handle);
    bool operator==(const ShareRequest&) const = default;
};

} // namespace quendalkit

template <> struct support::EnumStrings<quendalkit::ShelfState> {
    using E = quendalkit::ShelfState;
    static constexpr std::array<std::pair<E, std::string_view>, 5> values{{{E::checking, "checking"},
                                                                           {E::public_, "public"},
                                                                           {E::held, "held"},
                                                                           {E::refused, "refused"},
                                                                           {E::removed, "removed"}}};
};
template <> struct support::EnumStrings<quendalkit::ShelfTab> {
    using E = quendalkit::ShelfTab;
    static constexpr std::array<std::pair<E, std::string_view>, 2> values{{{E::popular, "popular"}, {E::new_, "new"}}};
};
template <> struct support::EnumStrings<quendalkit::ShelfNoticeKind> {
    using E = quendalkit::ShelfNoticeKind;
    static constexpr std::array<std::pair<E, std::string_view>, 2> values{
        {{E::update, "update"}, {E::removed, "removed"}}};
};

template <> struct support::Record<quendalkit::ShelfCook::Closed> {
    using T = quendalkit::ShelfCook::Closed;
    static constexpr auto fields = std::make_tuple(required("reason", &T::reason));
};
template <> struct support::Record<quendalkit::ShelfCook> {
    using T = quendalkit::ShelfCook;
    static constexpr auto fields =
        std::make_tuple(required("handle", &T::handle), optional("rank", &T::rank), defaulted("keeps", &T::keeps),
                        defaulted("kitchenDays", &T::kitchenDays), optional("sharingClosed", &T::sharingClosed));
};
template <> struct support::Record<quendalkit::ShelfCard> {
    using T = quendalkit::ShelfCard;
    static constexpr auto fields = std::make_tuple(
        required("id", &T::id), required("title", &T::title), defaulted("line", &T::line),
        defaulted("parts", &T::parts), defaulted("gear", &T::gear), defaulted("requirements", &T::requirements),
        required("cook", &T::cook), defaulted("keeps", &T::keeps), defaulted("version", &T::version),
        defaulted("createdAt", &T::createdAt), defaulted("updatedAt", &T::updatedAt), optional("state", &T::state),
        optional("reason", &T::reason), optional("note", &T::note));
};
template <> struct support::Record<quendalkit::ShelfPage> {
    using T = quendalkit::ShelfPage;
    static constexpr auto fields = std::make_tuple(required("items", &T::items), optional("next", &T::next));
};
template <> struct support::Record<quendalkit::ShelfCount> {
    using T = quendalkit::ShelfCount;
    static constexpr auto fields = std::make_tuple(required("count", &T::count), required("gearTypes", &T::gearTypes));
};
template <> struct support::Record<quendalkit::ShelfNotice> {
    using T = quendalkit::ShelfNotice;
    static constexpr auto fields =
        std::make_tuple(required("id", &T::id), required("kind", &T::kind), required("vennickId", &T::vennickId),
                        required("title", &T::title), required("version", &T::version), required("note", &T::note),
                        required("at", &T::at), required("message", &T::message));
};
template <> struct support::Record<quendalkit::ShareOutcome> {
    using T = quendalkit::ShareOutcome;
    static constexpr auto fields =
        std::make_tuple(required("id", &T::id), required("state", &T::state), required("version", &T::version),
                        optional("reason", &T::reason), required("handle", &T::handle));
};
