#pragma once
// The clip records the clipboard history works with: a copy just read from the pasteboard
// (ClipCapture), a stored clip as a list shows it (ClipItem), what is needed to write one back
// (ClipPayload), and the list filters (ClipListFilter).

#include "Support/Coding.h"
#include "Support/Date.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboardcore {

enum class ClipKind { text, image, files };

inline constexpr std::array<ClipKind, 3> allClipKinds{ClipKind::text, ClipKind::image, ClipKind::files};

// A kind as stored; missing or unknown raw values (compared exactly) read as text.
ClipKind clipKind(std::optional<std::string_view> raw);

// One copy as read from the pasteboard, before it is stored.
struct ClipCapture {
    ClipKind kind = ClipKind::text;
    std::optional<std::string> text;         // text: the string; files: the paths joined by "\n"; image: none
    std::optional<std::string> rtf;          // text clips only
    std::optional<std::string> html;         // text clips only
    std::optional<std::string> imageData;    // PNG bytes, image clips only
    std::vector<std::string> files;          // absolute paths in pasteboard order, file clips only
    std::optional<std::string> sourceApp;    // the frontmost application's name when the copy was seen
    std::optional<std::string> sourceBundle; // and its bundle identifier

    bool operator==(const ClipCapture&) const = default;
};

// One stored clip as a list shows it, without its bulky data.
struct ClipItem {
    std::int64_t id = 0;
    ClipKind kind = ClipKind::text;
    std::optional<std::string> title; // snippet title
    std::string preview;
    std::optional<std::string> imageFile; // file name inside the store's images folder
    std::vector<std::string> files;
    std::optional<std::string> sourceApp; // at the last capture that named one
    std::optional<std::string> sourceBundle;
    support::Date createdAt;  // first capture
    support::Date lastUsedAt; // last capture of the same content, or last choice
    std::int64_t useCount = 1;
    bool pinned = false; // never pruned or cleared
    bool isSnippet = false;
    std::int64_t byteSize = 0; // at first capture: UTF-8 text + image + RTF + HTML bytes
    bool hasRich = false;      // RTF or HTML stored

    bool operator==(const ClipItem&) const = default;
};

// What is needed to put a clip back on the pasteboard.
struct ClipPayload {
    ClipKind kind = ClipKind::text;
    std::optional<std::string> text;
    std::optional<std::string> rtf;
    std::optional<std::string> html;
    std::optional<std::string> imageFile;
    std::vector<std::string> files;

    bool operator==(const ClipPayload&) const = default;
};

// The picker's filter chips, in the order it cycles through them.
enum class ClipListFilter { all, text, images, files, pinned };

inline constexpr std::array<ClipListFilter, 5> allClipListFilters{
    ClipListFilter::all, ClipListFilter::text, ClipListFilter::images, ClipListFilter::files, ClipListFilter::pinned};

// Its raw value, which is also its identifier: "All", "Text", "Images", "Files", "Pinned".
std::string_view id(ClipListFilter filter);

} // namespace clipboardcore

template <> struct support::EnumStrings<clipboardcore::ClipKind> {
    using K = clipboardcore::ClipKind;
    static constexpr std::array<std::pair<K, std::string_view>, 3> values{
        {{K::text, "text"}, {K::image, "image"}, {K::files, "files"}}};
};

template <> struct support::EnumStrings<clipboardcore::ClipListFilter> {
    using F = clipboardcore::ClipListFilter;
    static constexpr std::array<std::pair<F, std::string_view>, 5> values{
        {{F::all, "All"}, {F::text, "Text"}, {F::images, "Images"}, {F::files, "Files"}, {F::pinned, "Pinned"}}};
};
