// The comparison of two backups made of the input's pieces: construction fails with one of the
// backup's problems or builds lines with ids that follow the patches; restoring no line gives
// the current files, every line the point's files, and restoring any single line never fails
// and gives files that are JSON, which compare against the point again.
//
// Input: for each side a two-byte mask of the components it holds, then, for the point, a
// two-byte mask of the components it takes unchanged from the current side; then one
// length-prefixed piece per component held (in component order, current side first).

#include "FuzzCheck.h"

#include "QuendalKit/Backups/BackupComparison.h"
#include "Support/JSONValue.h"

#include <map>

using quendalkit::BackupComparison;
using quendalkit::QuendalBackup;
using C = QuendalBackup::Component;

// The plain form of restoring, which the indexed form must agree with.
struct quendalkit::BackupComparisonProbe {
    static QuendalBackup plainly(const BackupComparison& c, const std::set<std::int64_t>& picked) {
        return c.restoring(picked, quendalkit::Date{2}, false);
    }
};

namespace {

using fuzz::check;

const BackupComparison::Defaults& defaults() {
    static const BackupComparison::Defaults d = BackupComparison::standardDefaults();
    return d;
}

QuendalBackup backup(const std::map<C, quendalkit::Data>& files) {
    return QuendalBackup(std::string(QuendalBackup::localKeyID), "1.0", quendalkit::Date{1}, files);
}

bool knownProblem(const QuendalBackup::Problem& p) {
    using K = QuendalBackup::Problem::Kind;
    if (p.kind == K::newerVersion) return p.version >= 3;
    if (p.kind == K::other) return !p.message.empty();
    return p.kind == K::unreadable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Reader in(data, size);
    unsigned nowMask = in.byte() | (in.byte() << 8);
    unsigned targetMask = in.byte() | (in.byte() << 8);
    unsigned sameMask = in.byte() | (in.byte() << 8);
    std::map<C, quendalkit::Data> nowFiles, targetFiles;
    for (std::size_t i = 0; i < QuendalBackup::allComponents.size(); ++i)
        if (nowMask & (1u << i)) nowFiles[QuendalBackup::allComponents[i]] = quendalkit::Data(in.pieceText());
    for (std::size_t i = 0; i < QuendalBackup::allComponents.size(); ++i) {
        C c = QuendalBackup::allComponents[i];
        if (!(targetMask & (1u << i))) continue;
        auto mine = nowFiles.find(c);
        if ((sameMask & (1u << i)) && mine != nowFiles.end()) targetFiles[c] = mine->second;
        else targetFiles[c] = quendalkit::Data(in.pieceText());
    }
    const QuendalBackup current = backup(nowFiles);
    const QuendalBackup target = backup(targetFiles);

    auto made = BackupComparison::make(current, target, defaults(), quendalkit::RecipeWording::Locale{"en_US"});
    if (!made) {
        check(knownProblem(made.error()), "construction fails only with a backup problem", made.error().message);
        return 0;
    }
    const BackupComparison& c = *made;
    std::set<std::int64_t> all;
    std::int64_t last = -1;
    for (const auto& line : c.lines()) {
        check(line.id > last, "ids grow strictly in line order");
        last = line.id;
        all.insert(line.id);
        check(!line.title.empty(), "a line has a title");
        // Only a recipe's details line keeps a worded pair whose two texts read alike.
        check(line.now != line.after || line.title.ends_with(" · Recipe details"), "a line's texts differ", line.title);
    }
    if (current.hasSameSettings(target)) check(c.lines().empty(), "the same settings give no lines");

    const quendalkit::Date now{2};
    check(c.restoring({}, now).files == current.files, "no line picked gives the current files");
    if (!c.lines().empty())
        check(c.restoring(all, now).files == target.files, "every line picked gives the point's files");
    // Every other line: many patches on the same lists at once.
    std::set<std::int64_t> half;
    for (std::size_t i = 0; i < c.lines().size(); i += 2) half.insert(c.lines()[i].id);
    check(c.restoring(half, now).files == quendalkit::BackupComparisonProbe::plainly(c, half).files,
          "restoring every other line agrees with its plain form");

    for (const auto& line : c.lines()) {
        QuendalBackup one = c.restoring({line.id}, now);
        check(one.files == quendalkit::BackupComparisonProbe::plainly(c, {line.id}).files,
              "restoring agrees with its plain form", line.title);
        check(one.madeWithKeyID == QuendalBackup::localKeyID, "a restored backup is the system's own");
        check(one.encoded().has_value(), "a restored backup encodes", line.title);
        for (const auto& [key, bytes] : one.files) {
            auto component = QuendalBackup::component(key);
            check(component.has_value(), "only known components are restored", key);
            if (current.files.contains(key) && current.files.at(key) == bytes) continue;
            check(support::parseJSON(bytes.view(), {.allowFragments = true}).has_value(),
                  "a rewritten component is JSON", key);
        }
        // What was restored still compares with the point: its recipes read and its
        // components decode.
        auto again = BackupComparison::make(one, target, defaults(), quendalkit::RecipeWording::Locale{"en_US"});
        check(again.has_value(), "a restored backup compares with the point again",
              again ? std::string_view() : std::string_view(again.error().message));
    }
    return 0;
}
