// The backup document on any bytes: decoding refuses with one of its two problems, and a newer
// format number is decided before anything else is looked at; a decoded document encodes and
// reads back equal (compact, no whitespace); its readers (recipes, saved copies, draft) and its
// review contents never crash and agree with each other; and `matches` is reflexive, symmetric
// and true for the same component whatever its bytes' spacing.

#include "FuzzCheck.h"

#include "QuendalKit/Backups/BackupContents.h"
#include "QuendalKit/Backups/QuendalBackup.h"
#include "Support/JSONValue.h"

using quendalkit::BackupContents;
using quendalkit::QuendalBackup;
using C = QuendalBackup::Component;

namespace {

using fuzz::check;

void checkDocument(const QuendalBackup& b) {
    check(!b.madeWithKeyID.empty(), "a decoded document has a maker");
    check(b.formatVersion == QuendalBackup::currentVersion, "a decoded document is of the current format");
    for (const auto& [key, _] : b.files)
        check(QuendalBackup::component(key).has_value(), "every key names a component");

    auto bytes = b.encoded();
    check(bytes.has_value(), "a decoded document encodes");
    check(bytes->starts_with("{\"appVersion\":"), "the encoding is compact with sorted keys", *bytes);
    auto back = QuendalBackup::decode(*bytes);
    check(back.has_value(), "an encoded document decodes", *bytes);
    check(*back == b, "a document reads back equal", *bytes);
    check(b.hasSameSettings(*back), "a document has its own settings");

    // The readers: each answers, and the review contents build only when all of them do.
    auto recipes = b.recipeContents();
    auto presets = b.presetCount();
    auto draft = b.validateDraft();
    auto contents = BackupContents::make(b);
    if (contents) {
        check(recipes && presets && draft, "contents build only when every reader passes");
        check(contents->summary.recipes == recipes->size(), "contents count the recipes the reader gives");
        check(contents->summary.presets >= *presets, "contents count at least the saved copies");
        check(contents->summary.devices == contents->deviceKeys.size(), "each device counts once");
        check(!contents->summary.description().empty(), "a summary has words");
    } else {
        check(!contents.error().message().empty(), "refused contents say why");
    }

    for (C c : QuendalBackup::allComponents) {
        check(b.matches(c, &b), "a component matches itself");
        check(b.matches(c, &*back) == back->matches(c, &b), "matching is symmetric");
        auto mine = b[c];
        check(b.matches(c, nullptr) == !mine, "only an absent component matches no document");
        if (!mine) continue;
        // The same JSON written again, spaced and sorted, still matches (when writing it again
        // keeps the tree: a number may change its form).
        auto tree = support::parseJSON(mine->view());
        if (!tree) continue;
        auto again = support::writeJSON(*tree, {.pretty = true});
        if (!again) continue;
        auto reread = support::parseJSON(*again);
        if (!reread || !(*reread == *tree)) continue;
        QuendalBackup respaced = b;
        respaced.files[std::string(QuendalBackup::rawValue(c))] = support::Data(*again);
        check(b.matches(c, &respaced), "a component matches its own JSON respaced", *again);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    auto decoded = QuendalBackup::decode(bytes);
    if (!decoded) {
        using K = QuendalBackup::Problem::Kind;
        check(decoded.error().kind == K::newerVersion || decoded.error().kind == K::unreadable,
              "decoding fails only as newer or unreadable");
        if (decoded.error().kind == K::newerVersion) check(decoded.error().version >= 2, "a newer format is 2 or more");
        return 0;
    }
    checkDocument(*decoded);
    return 0;
}
