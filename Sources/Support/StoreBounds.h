#pragma once
// How large each stored file may grow, worked out once from what a person may keep in it. Every
// bound on what comes in (a key-rules import, a shared setup, a backup) and every store's bound on
// what it writes is read from here, so that what the app takes in it can always write again:
// each copy a format keeps of a part is counted, with room for the other parts.
//
// Parts are a feature's settings in compact JSON, as a recipe holds them. A store's file holds a
// part in base64 (4 bytes for every 3) inside a JSON string, where a "/" is written "\/": at worst
// twice the base64 length.

#include <algorithm>
#include <cstddef>

namespace support::storebounds {

inline constexpr std::size_t KiB = 1024;
inline constexpr std::size_t MiB = 1024 * KiB;

// A part of `bytes` as a store's file holds it, at worst.
constexpr std::size_t storedPartBytes(std::size_t bytes) { return 2 * 4 * ((bytes + 2) / 3); }

// ---- Parts ----

// What the rules one key-rules import adds weigh together (compact JSON).
inline constexpr std::size_t keyRulesImportBytes = 1 * MiB;
// The keys-and-mouse part all told. Imports stop where only `keysHandRoom` is left, so that the
// rules a person then adds or edits by hand still fit after the largest import.
inline constexpr std::size_t keysHandRoom = 256 * KiB;
inline constexpr std::size_t keysPartBytes = keyRulesImportBytes + keysHandRoom;
// The largest shared setup the app opens or takes (SharedSetupFile::maxFileBytes): every part
// it brings together.
inline constexpr std::size_t sharedSetupFileBytes = 65 * KiB;
// Every other part of one recipe together (sound, display, windows, clipboard, features): their
// settings files are kilobytes.
inline constexpr std::size_t otherPartsBytes = 256 * KiB;
// One recipe's parts at the largest the app takes in, and as a store's file holds them.
inline constexpr std::size_t recipePartsBytes = keysPartBytes + otherPartsBytes;
inline constexpr std::size_t storedRecipePartsBytes = storedPartBytes(recipePartsBytes);

// ---- Files ----

// A settings file with no bound of its own below (audio.json, windows.json, clipboard.json, the
// display presets, setup progress...): kilobytes in practice.
inline constexpr std::size_t settingsFileBytes = 1 * MiB;

// input.json: the keys-and-mouse settings, pretty-printed. The import measures the file as it
// would be written as well as the part, so both bounds hold whatever the rules' nesting.
inline constexpr std::size_t inputFileBytes = 4 * keysPartBytes;
// Where imports stop, in the part and in the file, leaving the room for rules made by hand.
inline constexpr std::size_t keysPartAfterImports = keysPartBytes - keysHandRoom;
inline constexpr std::size_t inputFileAfterImports = inputFileBytes - 4 * keysHandRoom;

// recipes.json: hundreds of recipes as people keep them (the parts of both versions of a recipe
// some tens of KB, or a taken setup's with its author's original), of which some hold the
// largest parts the app takes in, in both versions, and the applied baseline beside them.
inline constexpr std::size_t recipesKept = 200;
inline constexpr std::size_t keptRecipeBytes = 96 * KiB;
inline constexpr std::size_t largestRecipesKept = 3;
inline constexpr std::size_t recipeFieldsRoom = 1 * MiB; // names, gear, dates, the document around them
inline constexpr std::size_t recipesFileBytes = recipesKept * keptRecipeBytes +
                                                largestRecipesKept * 2 * storedRecipePartsBytes +
                                                storedRecipePartsBytes + recipeFieldsRoom;

// The switch journal: recipes.json's state as it was, and the parts the switch replaces.
inline constexpr std::size_t switchJournalBytes = recipesFileBytes + storedRecipePartsBytes + 64 * KiB;

// vennick.json: the takes a person makes, each with the parts it replaced (`before`), of which
// some replaced the largest parts the app takes in; with room for shares, notices and the rest.
inline constexpr std::size_t takesKept = 100;
inline constexpr std::size_t keptTakeBytes = 96 * KiB;
inline constexpr std::size_t largestTakesKept = 3;
inline constexpr std::size_t vennickFileBytes =
    takesKept * keptTakeBytes + largestTakesKept * storedRecipePartsBytes + 2 * MiB;

// presets.json: the saved copies of sections, some of them of the largest keys part; a pending
// change keeps the catalog as it was beside it, and the recipe it edits before and after (each
// with its parts in both versions).
inline constexpr std::size_t savedCopiesKept = 100;
inline constexpr std::size_t keptSavedCopyBytes = 32 * KiB;
inline constexpr std::size_t largestSavedCopiesKept = 2;
inline constexpr std::size_t presetCatalogBytes =
    savedCopiesKept * keptSavedCopyBytes + largestSavedCopiesKept * storedPartBytes(keysPartBytes);
inline constexpr std::size_t presetsFileBytes = 2 * presetCatalogBytes + 2 * 2 * storedRecipePartsBytes + 256 * KiB;

// The largest file any store writes.
inline constexpr std::size_t largestStoreFileBytes = std::max(
    {settingsFileBytes, inputFileBytes, recipesFileBytes, switchJournalBytes, vennickFileBytes, presetsFileBytes});

// ---- The relations the bounds above are made to keep ----

// The largest import, with the hand-made rules beside it, is one keys part; what imports fill
// leaves that room in the part and in the file.
static_assert(keyRulesImportBytes + keysHandRoom <= keysPartBytes);
static_assert(keyRulesImportBytes <= keysPartAfterImports && keysPartAfterImports < inputFileAfterImports);
// The keys part fits its own file, as compact JSON is never longer than the pretty form.
static_assert(keysPartBytes <= inputFileBytes);
// A shared setup fits the room for the other parts, and so the keys part too; a taken recipe
// holds it three times (its parts, its other version, its author's original), within what one of
// the recipes holding the largest parts takes.
static_assert(sharedSetupFileBytes <= otherPartsBytes && otherPartsBytes <= keysPartBytes);
static_assert(3 * storedPartBytes(sharedSetupFileBytes) <= 2 * storedRecipePartsBytes);
// What a person does after the largest import: two recipes holding it, each saved again (its
// other version holding it too), with the applied baseline, fits recipes.json.
static_assert(2 * 2 * storedRecipePartsBytes + storedRecipePartsBytes + recipeFieldsRoom <= recipesFileBytes);
// The journal holds recipes.json whole, with the replaced parts.
static_assert(recipesFileBytes + storedRecipePartsBytes <= switchJournalBytes);
// A take over a recipe holding the largest parts keeps them all in its `before`.
static_assert(storedRecipePartsBytes <= vennickFileBytes - takesKept * keptTakeBytes);
// A saved copy of the largest keys section fits beside the others.
static_assert(storedPartBytes(keysPartBytes) <= presetCatalogBytes - savedCopiesKept * keptSavedCopyBytes);

} // namespace support::storebounds
