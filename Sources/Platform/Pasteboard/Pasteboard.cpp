/*
 * Holds pasteboard contents in memory as a shared, immutable list of items and hands them out by
 * type. Writers build a new list and swap it in under the lock, so a reader can keep using the
 * snapshot it took after letting the lock go. items(), data() and readFileURLs() go through
 * readable(), which lets this application's own contents through and otherwise consults the
 * privacy settings. A write starts with clearContents(), which takes ownership and advances the
 * change count; setData() and writeFileURLs() then add contents and do neither. Process-wide
 * registries, each with its own lock, hold the general and the named pasteboards.
 */
#include "Platform/Pasteboard/Pasteboard.h"

#include <map>

#include <algorithm>
#include <cctype>

namespace platform::pasteboard {

namespace {

// The slash stays literal because fileURL() encodes a whole path, not one component. '%', '?' and
// '#' are left out, so they get escaped and pathOfFileURL() cannot take them for an escape or the
// end of the path.
bool keepsAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string fileURL(std::string_view absolutePath) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (char ch : absolutePath) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside the
        // digits; unsigned, it splits into 12 and 3, giving "C3".
        auto c = static_cast<unsigned char>(ch);
        if (keepsAsIs(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Undoes fileURL(), and also accepts the scheme in any letter case and the host "localhost". The
// result is absent for another scheme or host, a broken escape or an escaped NUL.
std::optional<std::string> pathOfFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.size() < scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return std::nullopt;
    url.remove_prefix(scheme.size());
    // Nine characters go, not ten: the slash after the host has to stay as the start of the path.
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    if (!url.starts_with('/')) return std::nullopt; // another host
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        if (url[i] == '?' || url[i] == '#') break;
        if (url[i] != '%') {
            path += url[i];
            continue;
        }
        // In "/%4" the escape starts at 1 and its second digit would be at 3, which is already the
        // size, so the URL is refused.
        if (i + 2 >= url.size()) return std::nullopt;
        int hi = hexValue(url[i + 1]), lo = hexValue(url[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        char decoded = static_cast<char>(hi * 16 + lo);
        // A NUL would cut the path short in calls that take C strings.
        if (decoded == '\0') return std::nullopt;
        path += decoded;
        i += 2;
    }
    // The size check keeps the root "/" from becoming an empty path.
    if (path.size() > 1 && path.back() == '/') path.pop_back(); // a folder's URL ends in "/"
    return path;
}

// The pointer refers into this item: it holds only while the item lives and its representations
// stay unchanged.
const std::string* PasteboardItem::data(std::string_view type) const {
    for (const auto& [t, bytes] : representations)
        if (t == type) return &bytes;
    return nullptr;
}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> out;
    out.reserve(representations.size());
    for (const auto& r : representations) out.push_back(r.first);
    return out;
}

// A type already present gets its new bytes in place, so it keeps its position and does not occur
// twice.
PasteboardItem& PasteboardItem::set(std::string_view type, std::string bytes) {
    for (auto& [t, b] : representations)
        if (t == type) {
            b = std::move(bytes);
            return *this;
        }
    representations.emplace_back(std::string(type), std::move(bytes));
    return *this;
}

PasteboardItem textItem(std::string text, std::optional<std::string> rtf, std::optional<std::string> html) {
    PasteboardItem item;
    item.set(kTypeString, std::move(text));
    if (rtf) item.set(kTypeRTF, std::move(*rtf));
    if (html) item.set(kTypeHTML, std::move(*html));
    return item;
}

PasteboardItem imageItem(std::string bytes, std::string_view type) {
    PasteboardItem item;
    item.set(type, std::move(bytes));
    return item;
}

std::vector<PasteboardItem> fileItems(const std::vector<std::string>& paths, std::optional<std::string> names) {
    std::vector<PasteboardItem> out;
    for (const auto& p : paths) {
        PasteboardItem item;
        item.set(kTypeFileURL, fileURL(p));
        out.push_back(std::move(item));
    }
    // The text goes on the first item, beside its file URL; with no paths an item is made to carry
    // it alone.
    if (names) {
        if (out.empty()) out.emplace_back();
        out.front().set(kTypeString, std::move(*names));
    }
    return out;
}

std::shared_ptr<SimulatedPasteboard> SimulatedPasteboard::make(std::string ownBundle) {
    return std::shared_ptr<SimulatedPasteboard>(new SimulatedPasteboard(std::move(ownBundle)));
}

std::int64_t SimulatedPasteboard::changeCount() const {
    std::lock_guard lock(lock_);
    return changeCount_;
}

// Lists types in the order first met across the items, each once. The privacy settings are not
// consulted, since no contents are handed out.
std::vector<std::string> SimulatedPasteboard::types() const {
    std::lock_guard lock(lock_);
    std::vector<std::string> out;
    for (const auto& item : *items_)
        for (const auto& r : item.representations)
            if (std::find(out.begin(), out.end(), r.first) == out.end()) out.push_back(r.first);
    return out;
}

std::optional<std::string> SimulatedPasteboard::textForOtherApp() const {
    std::lock_guard lock(lock_);
    for (const auto& item : *items_)
        if (const std::string* d = item.data(kTypeString)) return *d;
    return std::nullopt;
}

// Decides whether this application may see the contents and returns either the snapshot or an
// empty list, never null. The lock covers only the copying of members: request() can prompt and
// run an observer, which may call back into this pasteboard.
SimulatedPasteboard::Items SimulatedPasteboard::readable() const {
    Items items;
    std::shared_ptr<permissions::Permissions> privacy;
    AccessBehavior local = AccessBehavior::alwaysAllow;
    {
        std::lock_guard lock(lock_);
        items = items_;
        // Contents this application wrote itself need no permission, so no prompt appears for
        // them.
        if (writer_ == ownBundle_) return items;
        privacy = privacy_;
        local = access_;
    }
    static const Items nothing = std::make_shared<const std::vector<PasteboardItem>>();
    // Without a database nobody can be asked, so the default and ask behaviours let the read
    // through and only alwaysDeny refuses it.
    if (!privacy) return local == AccessBehavior::alwaysDeny ? nothing : items;
    // While the user's choice is to be asked the system asks (the database prompts only while
    // that choice is undecided) and hands the contents out only on an allowing answer.
    const int behavior = privacy->pasteboardAccessBehavior();
    if (behavior == static_cast<int>(AccessBehavior::alwaysDeny)) return nothing;
    // With the simulated database, an allowing answer is stored as behaviour 2, so the next read
    // takes the last return without a prompt; a refusal is stored as 3 and ends at the check
    // above.
    if (behavior == static_cast<int>(AccessBehavior::defaultBehavior) ||
        behavior == static_cast<int>(AccessBehavior::ask))
        return privacy->request(permissions::Grant::pasteboard) == permissions::GrantState::granted ? items : nothing;
    return items;
}

std::vector<PasteboardItem> SimulatedPasteboard::items() const { return *readable(); }

std::optional<std::string> SimulatedPasteboard::data(std::string_view type) const {
    // Keeping the snapshot in a local keeps the pointers from item.data() valid even if another
    // thread replaces items_ meanwhile.
    const Items items = readable();
    for (const auto& item : *items)
        if (const std::string* d = item.data(type)) return *d;
    return std::nullopt;
}

std::vector<std::string> SimulatedPasteboard::readFileURLs() const {
    const Items items = readable();
    std::vector<std::string> out;
    for (const auto& item : *items) {
        const std::string* url = item.data(kTypeFileURL);
        if (!url) continue;
        // An item whose URL does not parse is skipped, so the result can be shorter than the item
        // list.
        if (auto path = pathOfFileURL(*url)) out.push_back(std::move(*path));
    }
    return out;
}

bool SimulatedPasteboard::heldByThisApp() const {
    std::lock_guard lock(lock_);
    return writer_ == ownBundle_;
}

// Makes this application the writer. Without this call first, setData() would add to whatever
// another writer left and the contents would still count as that writer's.
std::int64_t SimulatedPasteboard::clearContents() {
    std::lock_guard lock(lock_);
    items_ = std::make_shared<const std::vector<PasteboardItem>>();
    writer_ = ownBundle_;
    return ++changeCount_;
}

bool SimulatedPasteboard::setData(std::string_view bytes, std::string_view type) {
    std::lock_guard lock(lock_);
    // Copies the list instead of changing it, because readers may still hold the old one. The
    // bytes go to the first item, which is created if there is none.
    auto next = std::make_shared<std::vector<PasteboardItem>>(*items_);
    if (next->empty()) next->emplace_back();
    next->front().set(type, std::string(bytes));
    items_ = std::move(next);
    return true;
}

bool SimulatedPasteboard::writeFileURLs(const std::vector<std::string>& paths) {
    std::lock_guard lock(lock_);
    auto next = std::make_shared<std::vector<PasteboardItem>>(*items_);
    for (const auto& p : paths) {
        PasteboardItem item;
        item.set(kTypeFileURL, fileURL(p));
        next->push_back(std::move(item));
    }
    items_ = std::move(next);
    return true;
}

// Replaces contents, writer and change count under one lock, so no reader sees new items with the
// old writer. With no writer given, the contents do not count as this application's own.
std::int64_t SimulatedPasteboard::copy(std::vector<PasteboardItem> items, std::optional<std::string> writerBundle) {
    auto next = std::make_shared<const std::vector<PasteboardItem>>(std::move(items));
    std::lock_guard lock(lock_);
    items_ = std::move(next);
    writer_ = std::move(writerBundle);
    return ++changeCount_;
}

std::optional<std::string> SimulatedPasteboard::writerBundle() const {
    std::lock_guard lock(lock_);
    return writer_;
}

namespace {
std::mutex processLock;
// Returns a reference to the shared slot, so callers hold processLock for as long as they use it.
std::shared_ptr<Pasteboard>& processPasteboard() {
    static std::shared_ptr<Pasteboard> pasteboard = SimulatedPasteboard::make();
    return pasteboard;
}
} // namespace

namespace {
std::mutex namedLock;
std::map<std::string, std::shared_ptr<Pasteboard>>& named() {
    static std::map<std::string, std::shared_ptr<Pasteboard>> boards;
    return boards;
}
std::uint64_t nextNamed = 1;
} // namespace

NamedPasteboard pasteboardWithUniqueName() {
    std::lock_guard lock(namedLock);
    std::string name;
    // The counter does not go back, so a released name is not handed out again in this process.
    do name = "gg.varn.quendal.unique." + std::to_string(nextNamed++);
    while (named().contains(name));
    auto board = SimulatedPasteboard::make();
    named()[name] = board;
    return {name, board};
}

std::shared_ptr<Pasteboard> pasteboardNamed(const std::string& name) {
    std::lock_guard lock(namedLock);
    auto it = named().find(name);
    return it == named().end() ? nullptr : it->second;
}

// Drops the registry's reference only: whoever still holds the pasteboard can go on using it. An
// unknown name does nothing.
void releaseGlobally(const std::string& name) {
    std::lock_guard lock(namedLock);
    named().erase(name);
}

std::size_t namedPasteboardCount() {
    std::lock_guard lock(namedLock);
    return named().size();
}

std::shared_ptr<Pasteboard> generalPasteboard() {
    std::lock_guard lock(processLock);
    return processPasteboard();
}

std::shared_ptr<Pasteboard> installGeneralPasteboard(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(processLock);
    // The old pasteboard is copied out before the slot is overwritten, so the caller can install
    // it again later. A null argument installs a fresh simulated one.
    auto previous = processPasteboard();
    processPasteboard() = pasteboard ? std::move(pasteboard) : SimulatedPasteboard::make();
    return previous;
}

AccessBehavior SimulatedPasteboard::accessBehavior() const {
    std::lock_guard guard(lock_);
    // An attached database takes precedence over the local setting, and its number is cast as it
    // is, even when no enumerator has that value.
    if (privacy_) return static_cast<AccessBehavior>(privacy_->pasteboardAccessBehavior());
    return access_;
}

void SimulatedPasteboard::setAccessBehavior(AccessBehavior behavior) {
    std::lock_guard guard(lock_);
    access_ = behavior;
    if (auto db = std::dynamic_pointer_cast<permissions::SimulatedPermissions>(privacy_))
        db->setPasteboardAccessBehavior(static_cast<int>(behavior));
}

void SimulatedPasteboard::usePrivacyDatabase(std::shared_ptr<permissions::Permissions> database) {
    std::lock_guard guard(lock_);
    privacy_ = std::move(database);
}

} // namespace platform::pasteboard
