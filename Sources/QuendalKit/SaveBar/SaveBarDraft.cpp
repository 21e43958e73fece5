/*
 * Builds the draft's path from the folder its store names.
 */
#include "QuendalKit/SaveBar/SaveBarDraft.h"

namespace quendalkit {

std::filesystem::path defaultSaveDraftURL() { return SaveBarDraftStore::directory() / "save-draft.json"; }

} // namespace quendalkit
