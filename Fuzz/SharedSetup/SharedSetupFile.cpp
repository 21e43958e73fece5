// Shared-setup files on any bytes: opening never throws and ends in exactly one outcome (a
// document, or a problem with what the Part promises beside it); a document opened writes
// back into a file that opens as the same document; and a free name made from its title is
// one path component of at most 255 bytes.

#include "FuzzCheck.h"

#include "QuendalKit/SharedSetup/SharedSetupFile.h"
#include "QuendalKit/SharedSetup/SharedSetupLimits.h"

#include <algorithm>

using namespace quendalkit;
using Problem = SharedSetupFile::Problem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::text(data, size);
    const auto opened = SharedSetupFile::decode(bytes);
    fuzz::check(opened.setup.has_value() != opened.problem.has_value(), "a document or a problem, never both");
    fuzz::check((size > SharedSetupFile::maxFileBytes) == (opened.problem && opened.problem->kind == Problem::Kind::tooBig),
                "too big exactly when over the limit");
    if (opened.problem) {
        fuzz::check(!opened.problem->message().empty(), "a problem says why");
        if (opened.problem->kind == Problem::Kind::violations) {
            fuzz::check(!opened.problem->violations.empty(), "a broken setup names a violation");
            fuzz::check(opened.report.violations == opened.problem->violations, "the report holds the violations");
            fuzz::check(opened.madeBy.has_value(), "the label is kept once the envelope was accepted");
        }
        return 0;
    }

    const SharedSetup& setup = *opened.setup;
    fuzz::check(opened.madeBy.has_value() && opened.report.ok(), "an opened file has its label and no violation");
    fuzz::check(SharedSetupLimits::check(setup).ok(), "an opened document passes the check again");
    const std::string& label = *opened.madeBy;
    const bool control = std::any_of(label.begin(), label.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    auto written = SharedSetupFile::encode(setup, label);
    if (control) {
        fuzz::check(!written && written.error() == Problem::unreadable(), "a label with control characters is not written");
    } else {
        fuzz::check(written.has_value(), "an opened document writes again", written ? "" : written.error().message());
        const auto again = SharedSetupFile::decode(*written);
        fuzz::check(again.setup == setup && again.madeBy == label, "a written file opens as the same document", *written);
    }

    const auto url = SharedSetupFiles::freeURL("/f", setup.title, [](const std::filesystem::path&) { return false; });
    fuzz::check(url.has_value(), "a free name is found");
    const std::string name = url->filename().string();
    fuzz::check(url->parent_path() == "/f" && name.size() <= 255 && name != "." && name != ".." && !name.empty() &&
                    name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "a free name is one path component", name);
    return 0;
}
