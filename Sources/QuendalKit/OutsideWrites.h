#pragma once
// Writes into a folder the person chose (a backup export), which no launch sweeps on its own: the
// target is noted in the data folder before its temporary is made and the note taken back once the
// write has ended, so the launch after a killed write removes that write's temporary, and only
// that, beside the target.

#include "Support/Files.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quendalkit::outsidewrites {

// In the data folder: the targets of the writes under way, as a JSON list of paths.
inline constexpr std::string_view noteName = "outside-writes.json";

// Notes `target`, writes the bytes atomically, and takes the note back. A note that cannot be
// written does not stop the write: only a kill during it would then leave its temporary.
support::files::FileResult<> write(const std::filesystem::path& dataFolder, const std::filesystem::path& target,
                                   std::string_view bytes, unsigned mode);

// At launch, before any such write: removes the temporaries of every noted target and the note.
// Returns how many temporaries went.
std::size_t sweep(const std::filesystem::path& dataFolder);

} // namespace quendalkit::outsidewrites
