#pragma once
// Code signatures on the simulated Mac. A signed file has a detached CMS signature (DER) in the
// folder "_CodeSignature" beside it, named after the file with ".cms" added. The simulated Mac
// has one signing root; its key signs the identities once, at first start, and is not kept.
// A signature is valid when it covers the file's bytes exactly, has one signer, and chains to
// the root; a requirement then asks for the signer's organisational unit.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::security {

struct SigningIdentity {
    std::filesystem::path certificate; // PEM
    std::filesystem::path key;         // PEM, 0600
};

struct CodeSigningFiles {
    std::filesystem::path root; // the root certificate (PEM): what the system trusts
    SigningIdentity vendor;     // signed by the root, OU = vendorTeam
    SigningIdentity otherTeam;  // signed by the root, OU = otherTeamName
    SigningIdentity stranger;   // OU = vendorTeam, but self-signed: chains to nothing trusted
};

inline constexpr std::string_view vendorTeam = "EQHXZ8M8AV";
inline constexpr std::string_view otherTeamName = "QQ7SIMTEAM";

// Makes the root and the identities in `folder` (0700; keys 0600) where they are missing. False
// with `error` when they cannot be made.
bool ensureCodeSigning(const std::filesystem::path& folder, CodeSigningFiles& files, std::string& error);

// Where `file`'s signature is kept.
std::filesystem::path signaturePath(const std::filesystem::path& file);

// Signs `file` with the identity, writing its signature (replacing one already there).
bool signCode(const std::filesystem::path& file, const SigningIdentity& identity, std::string& error);

// A compiled requirement. The language known: "anchor apple generic", optionally followed by
// `and certificate leaf[subject.OU] = "<text>"` (the quoted text without quotes or backslashes).
class CodeRequirement {
  public:
    static std::optional<CodeRequirement> compile(std::string_view text);
    const std::optional<std::string>& leafOU() const { return leafOU_; }

  private:
    std::optional<std::string> leafOU_;
};

enum class CodeValidity {
    valid,
    notSigned,         // no signature beside the file, or the file is not a plain file
    invalid,           // the signature does not cover these bytes, or chains to no trusted root
    requirementFailed, // a valid signature that the requirement does not admit
};

inline constexpr unsigned strictValidate = 16; // the check's strict-validation flag

// Checks `file` against the requirement, trusting `root` only (PEM). With strictValidate, the
// file and its signature must be plain files, not links to elsewhere.
CodeValidity checkCode(const std::filesystem::path& file, const CodeRequirement& requirement,
                       const std::filesystem::path& root, unsigned flags = strictValidate);

} // namespace platform::security
