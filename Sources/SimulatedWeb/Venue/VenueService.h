#pragma once
// The sharing venue, as the simulated web serves it at "https://norvane.test/api/…": a shelf of
// public shared setups ("popular" by keeps, "new" by date, "q" on title, handle and gear model,
// pages of 100), takes with a keep window from day 7, notices on updates and take-downs, shares
// that start "checking" and are re-checked with the limits the app itself uses (the card's own
// title, line, parts, gear and requirements held to the same limits), cook ranks from
// keeps, and passes (the per-device credential) from "api/pass" and "api/pass/renew", which
// expire, can be revoked and are stored only as digests. Its tables live in the web's database.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedWeb/Server/Web.h"

namespace simweb::venue {

inline constexpr const char* kHost = "norvane.test";
inline constexpr double kDay = 86400;
inline constexpr double kPassLifetime = 30 * kDay;
inline constexpr double kKeepWindowOpens = 7 * kDay;   // after the take
inline constexpr double kKeepWindowCloses = 21 * kDay; // after the take
inline constexpr double kReviewDelay = 20;             // seconds until a share is re-checked
inline constexpr std::size_t kPageSize = 100;
inline constexpr std::size_t kMaxShareBody = 160 * 1024;
inline constexpr std::size_t kNewPassesPerWindow = 30; // new passes (new devices) the venue gives
inline constexpr double kNewPassWindow = 3600;         // in any hour; beyond, 429 "rate_limited"
// What one device may add in any day, far past what a person does by hand (beyond, 429
// "rate_limited"): shares and updates together (each within the shared-setup file's limits)
// and takes.
inline constexpr std::size_t kSharesPerDay = 200;
inline constexpr std::size_t kTakesPerDay = 500;
// An update's note, trimmed as the client trims it, in UTF-16 units as the share flow counts
// it; a longer one is refused (422 "refused", on the line "note").
inline constexpr std::size_t kNoteLimit = 200;
// The notices each device is kept: the newest so many, the oldest going first. One notices reply
// carries at most these, and of them only the newest that fit in kNoticesReplyBytes, so that it
// always fits a client's reply cap, whatever an older table holds.
inline constexpr std::size_t kNoticesPerDevice = 100;
inline constexpr std::size_t kNoticesReplyBytes = 1024 * 1024;

class VenueService {
  public:
    // Creates or upgrades the venue's tables, seeds the demo shelf on a new database, and mounts
    // the routes on `web`. Throws std::runtime_error when the tables cannot be made.
    explicit VenueService(Web& web, bool seedDemoShelf = true);

    // ---- Test control ----
    // A fresh pass for a new device, as "api/pass" gives one.
    std::string issuePass();
    void revokePass(const std::string& pass);
    void expirePass(const std::string& pass);
    // Closes sharing for the cook with this handle.
    void closeSharing(const std::string& handle, const std::string& reason);
    // How a share leaves "checking": by hand only (decide()), or also by itself
    // once kReviewDelay has passed since it came, re-checked with the limits (the default).
    void setReviewByHand(bool byHand);
    bool reviewsByHand() const;
    // Adds keeps to an item (as if people kept it), for rank tests.
    void addKeeps(const std::string& itemID, int keeps);
    // Fills the shelf as a busy one would be: `count` public copies of a public item under new
    // ids ("<id>-copy-N"), each a day older than the last, so that lists run to several pages.
    // False when there is no such public item.
    bool addCopies(const std::string& itemID, int count);
    // Its cook publishes a new version of a public item, as an update share would once checked:
    // the version goes up by one and every other device that took it gets an "update" notice.
    // False when there is no such public item.
    bool publishUpdate(const std::string& itemID, const std::string& note = {});
    // From now on the item is served with this document text exactly, byte for byte (even when
    // it is not JSON), as a shelf whose stored copy was changed behind its back would serve it.
    void serveDocument(const std::string& itemID, const std::string& rawDocument);
    // The document text the item is served with; none for an unknown item.
    std::optional<std::string> documentOf(const std::string& itemID);
    // The public items, by title.
    struct ShelfRow {
        std::string id, title;
        bool operator==(const ShelfRow&) const = default;
    };
    std::vector<ShelfRow> publicItems();
    // The takes of an item in the order they came: whether each was counted and its part
    // (empty for a whole setup).
    struct TakeLog {
        bool counted = false;
        std::string part;
    };
    std::vector<TakeLog> takesOf(const std::string& itemID);
    // The state of an item ("public", "checking", …); none when unknown.
    std::optional<std::string> itemState(const std::string& itemID);

    // What the desk shows of the venue: every item with its cook and how many devices took
    // it, and every cook who is not a seeded one (the Macs that shared).
    struct ItemRow {
        std::string id, title, handle, state;
        std::optional<std::string> reason;
        std::int64_t version = 0;
        std::int64_t keeps = 0;
        std::int64_t takers = 0; // devices other than its cook's that took it
        bool seeded = false;     // its cook came with the demo shelf
        bool operator==(const ItemRow&) const = default;
    };
    std::vector<ItemRow> items();
    struct CookRow {
        std::string handle;
        std::optional<std::string> closedReason;
        bool operator==(const CookRow&) const = default;
    };
    std::vector<CookRow> sharingCooks();
    // The venue's people decide on a share: "public" (approved), "held" or "refused", with the
    // reason its cook reads. False when there is no such item or it was taken down.
    bool decide(const std::string& itemID, const std::string& state, const std::string& reason = {});
    // Its cook takes a public item down: every other device that took it gets a "removed"
    // notice. False when there is no such item or it is already down.
    bool takeDown(const std::string& itemID);
    // Sharing opens again for the cook with this handle.
    void reopenSharing(const std::string& handle);
    // Every pass a device holds now expires, or is revoked (the demo web has one device: the app).
    void expireAllPasses();
    void revokeAllPasses();

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace simweb::venue
