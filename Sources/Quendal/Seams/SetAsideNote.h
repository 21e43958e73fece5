#pragma once
// The line a page shows after the launch found one of its files unreadable and moved it aside:
// what could not be read, where the file went, and how to put what it held back. Dismissed, it
// is not shown again in this run.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Runtime/Published.h"
#include "ViewKit/Element.h"

namespace seams {

// The way back for any settings file: the restore points hold them all.
inline constexpr std::string_view restorePointWayBack =
    "To put these settings back, open Backups and restore a restore point from before this.";

// `what` names the file, as in "the audio settings file"; `kept` is where it went.
viewkit::Element setAsideNote(const std::string& what, const std::filesystem::path& kept, std::string_view wayBack,
                              std::function<void()> dismiss);
// The same for a model's published "where the file went": nothing while it holds none, and
// putting the note away clears it.
viewkit::Element setAsideNote(const std::string& what, runtime::Published<std::optional<std::filesystem::path>>& kept,
                              std::string_view wayBack = restorePointWayBack);

} // namespace seams
