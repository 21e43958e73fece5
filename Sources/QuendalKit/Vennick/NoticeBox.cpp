/*
 * Edits and filters a list of stored notices that the caller owns and passes in. merge appends
 * what is new, dismiss removes by notice id, and visible and canPutBack match notices to take
 * records through the vennick id. All text ids are compared by one helper, so the functions agree
 * on which are the same.
 */
#include "QuendalKit/Vennick/NoticeBox.h"

#include <algorithm>

#include "Support/Unicode.h"

namespace quendalkit::NoticeBox {

namespace {
// Canonical equality takes "é" as one code point and "e" with a combining accent as the same text;
// letter case still counts.
bool sameNoticeText(std::string_view a, std::string_view b) { return support::unicode::canonicallyEqual(a, b); }
} // namespace

void merge(const std::vector<ShelfNotice>& notices, std::vector<StoredNotice>& stored, Date now) {
    for (const auto& incoming : notices) {
        // Looks in the growing list, so a repeat inside one batch is caught too, and a known
        // notice keeps its first time.
        const bool known = std::any_of(stored.begin(), stored.end(),
                                       [&](const StoredNotice& s) { return sameNoticeText(s.notice.id, incoming.id); });
        if (known) continue;
        if (incoming.kind == ShelfNoticeKind::update) {
            // When version 3 arrives under a new id, stored updates at versions 2 and 3 go and one
            // at version 4 stays.
            std::erase_if(stored, [&](const StoredNotice& s) {
                return s.notice.kind == ShelfNoticeKind::update &&
                       sameNoticeText(s.notice.vennickId, incoming.vennickId) && s.notice.version <= incoming.version;
            });
        }
        stored.push_back({incoming, now});
    }
}

std::vector<ShelfNotice> visible(const std::vector<StoredNotice>& stored, const std::vector<TakeRecord>& takes,
                                 const std::set<UUID>& recipeIDs) {
    std::vector<ShelfNotice> out;
    for (const auto& s : stored) {
        bool show = s.notice.kind == ShelfNoticeKind::removed;
        if (!show) {
            show = std::any_of(takes.begin(), takes.end(), [&](const TakeRecord& t) {
                return sameNoticeText(t.vennickId, s.notice.vennickId) && t.recipeID && recipeIDs.contains(*t.recipeID);
            });
        }
        if (show) out.push_back(s.notice);
    }
    return out;
}

void dismiss(std::string_view id, std::vector<StoredNotice>& stored) {
    std::erase_if(stored, [&](const StoredNotice& s) { return sameNoticeText(s.notice.id, id); });
}

bool canPutBack(const ShelfNotice& notice, const std::vector<TakeRecord>& takes, const std::set<UUID>& recipeIDs) {
    if (notice.kind != ShelfNoticeKind::removed) return false;
    // Only the first matching take decides here, while visible accepts any matching take.
    auto it = std::find_if(takes.begin(), takes.end(),
                           [&](const TakeRecord& t) { return sameNoticeText(t.vennickId, notice.vennickId); });
    if (it == takes.end()) return false;
    return it->recipeID && recipeIDs.contains(*it->recipeID) && !it->before.empty();
}

} // namespace quendalkit::NoticeBox
