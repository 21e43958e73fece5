/*
 * Makes signing identities, signs files with detached CMS signatures and checks them against one
 * root certificate. The identities must exist before signing, and signing reads them back from
 * their PEM files. A check finds the signature by the same path rule, verifies bytes and chain
 * first, and only then compares the signer's unit with the requirement. No state is kept in memory
 * between calls: everything passes through files.
 */
#include "Platform/Security/CodeSigning.h"

#include "Support/Certificates.h"
#include "Support/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace platform::security {

namespace {

namespace fs = std::filesystem;

// These deleters let unique_ptr free OpenSSL objects on every return path.
struct SigningKeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct SigningBIOFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
struct SigningCMSFree {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
struct SigningStoreFree {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using SigningKey = std::unique_ptr<EVP_PKEY, SigningKeyFree>;
using SigningCert = support::certificates::Certificate;
using SigningBIO = std::unique_ptr<BIO, SigningBIOFree>;
using SigningCMS = std::unique_ptr<CMS_ContentInfo, SigningCMSFree>;
using SigningStore = std::unique_ptr<X509_STORE, SigningStoreFree>;

// A certificate for `key`, signed by `issuerKey` (self-signed when `issuer` is null): the
// signing root, or an identity that signs code.
SigningCert signingCertificate(EVP_PKEY* key, const std::string& commonName, const std::string& unit, X509* issuer,
                               EVP_PKEY* issuerKey, bool root) {
    support::certificates::Request request{key, {{"O", "Simulated Mac"}}, issuer, issuerKey, 20L * 365, {}};
    if (!unit.empty()) request.subject.emplace_back("OU", unit);
    request.subject.emplace_back("CN", commonName);
    // Only the root may sign certificates; the identities are marked as no CA and limited to
    // signing code, so they cannot issue further identities.
    if (root)
        request.extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"}};
    else
        request.extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_key_usage, "critical,digitalSignature"},
                              {NID_ext_key_usage, "codeSigning"}};
    return support::certificates::issue(request);
}

// Callers pass null for the half they leave out, so that a key and its certificate land in
// separate files.
std::string signingPEM(X509* cert, EVP_PKEY* key) {
    return support::certificates::pem(cert) + support::certificates::pem(key);
}

// Written whole or not at all, with exactly `mode`.
bool signingWrite(const fs::path& path, const std::string& bytes, mode_t mode) {
    return support::files::writeAtomic(path, bytes, mode).has_value();
}

std::optional<std::string> signingRead(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Null when the file cannot be read or holds no PEM certificate; callers test for that.
SigningCert signingLoadCert(const fs::path& p) {
    auto text = signingRead(p);
    if (!text) return nullptr;
    SigningBIO bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    return SigningCert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

SigningKey signingLoadKey(const fs::path& p) {
    auto text = signingRead(p);
    if (!text) return nullptr;
    SigningBIO bio(BIO_new_mem_buf(text->data(), static_cast<int>(text->size())));
    return SigningKey(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

// lstat looks at the entry itself, so a symbolic link is not a plain file even when it points to
// one.
bool isPlainFile(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

// The paths in `files` are filled in before the completeness check, so the caller gets them
// whether the set is found or made.
bool ensureCodeSigning(const fs::path& folder, CodeSigningFiles& files, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // The mode is set on an existing folder as well, and chmod is not narrowed or widened by the
    // umask.
    if (ec || ::chmod(folder.c_str(), 0700) != 0) {
        error = "could not make " + folder.string();
        return false;
    }
    files.root = folder / "root.pem";
    files.vendor = {folder / "vendor.pem", folder / "vendor-key.pem"};
    files.otherTeam = {folder / "other-team.pem", folder / "other-team-key.pem"};
    files.stranger = {folder / "stranger.pem", folder / "stranger-key.pem"};
    bool complete = true;
    // One missing file means the whole set is made anew: with the root's key gone, no single
    // identity could be issued again under the old root. Signatures made with the earlier
    // identities do not chain to the new root.
    for (const auto* p : {&files.root, &files.vendor.certificate, &files.vendor.key, &files.otherTeam.certificate,
                          &files.otherTeam.key, &files.stranger.certificate, &files.stranger.key})
        complete = complete && fs::exists(*p);
    if (complete) return true;

    // The root's key signs the identities now and is never kept.
    SigningKey rootKey(EVP_EC_gen("P-256")), vendorKey(EVP_EC_gen("P-256")), otherKey(EVP_EC_gen("P-256")),
        strangerKey(EVP_EC_gen("P-256"));
    if (!rootKey || !vendorKey || !otherKey || !strangerKey) {
        error = "could not make signing keys";
        return false;
    }
    SigningCert root = signingCertificate(rootKey.get(), "Simulated Mac Root", "", nullptr, rootKey.get(), true);
    SigningCert vendor = root ? signingCertificate(vendorKey.get(), "Developer ID: Tools Vendor",
                                                   std::string(vendorTeam), root.get(), rootKey.get(), false)
                              : nullptr;
    SigningCert other = root ? signingCertificate(otherKey.get(), "Developer ID: Another Team",
                                                  std::string(otherTeamName), root.get(), rootKey.get(), false)
                             : nullptr;
    // Same name and unit as the vendor, but signed with its own key. Only the chain to the root
    // tells the two apart, which lets the unit comparison be tested separately from trust.
    SigningCert stranger = signingCertificate(strangerKey.get(), "Developer ID: Tools Vendor", std::string(vendorTeam),
                                              nullptr, strangerKey.get(), false);
    if (!root || !vendor || !other || !stranger) {
        error = "could not make signing certificates";
        return false;
    }
    // Private keys are readable by the owner only, certificates by everyone. The chain of && stops
    // at the first write that fails.
    const bool ok = signingWrite(files.vendor.key, signingPEM(nullptr, vendorKey.get()), 0600) &&
                    signingWrite(files.vendor.certificate, signingPEM(vendor.get(), nullptr), 0644) &&
                    signingWrite(files.otherTeam.key, signingPEM(nullptr, otherKey.get()), 0600) &&
                    signingWrite(files.otherTeam.certificate, signingPEM(other.get(), nullptr), 0644) &&
                    signingWrite(files.stranger.key, signingPEM(nullptr, strangerKey.get()), 0600) &&
                    signingWrite(files.stranger.certificate, signingPEM(stranger.get(), nullptr), 0644) &&
                    signingWrite(files.root, signingPEM(root.get(), nullptr), 0644);
    if (!ok) error = "could not write the signing files in " + folder.string();
    return ok;
}

// For example, /a/b/tool has its signature at /a/b/_CodeSignature/tool.cms. Signing and checking
// both depend on this rule.
fs::path signaturePath(const fs::path& file) {
    return file.parent_path() / "_CodeSignature" / (file.filename().string() + ".cms");
}

// Reads everything it needs before writing, so a missing identity or file leaves an earlier
// signature untouched.
bool signCode(const fs::path& file, const SigningIdentity& identity, std::string& error) {
    SigningCert cert = signingLoadCert(identity.certificate);
    SigningKey key = signingLoadKey(identity.key);
    auto bytes = signingRead(file);
    if (!cert || !key || !bytes) {
        error = "could not read the identity or the file";
        return false;
    }
    SigningBIO content(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
    // Detached leaves the content out of the signature, so the checker must supply the bytes
    // again. Binary stops the line-end translation meant for mail text, which would make the
    // signature cover something other than the exact bytes. The signer's certificate is embedded,
    // and the check relies on that.
    SigningCMS cms(CMS_sign(cert.get(), key.get(), nullptr, content.get(), CMS_DETACHED | CMS_BINARY));
    if (!cms) {
        error = "could not sign";
        return false;
    }
    SigningBIO out(BIO_new(BIO_s_mem()));
    if (i2d_CMS_bio(out.get(), cms.get()) != 1) {
        error = "could not encode the signature";
        return false;
    }
    char* data = nullptr;
    // `data` points into the memory of `out`, which must stay alive until the bytes are copied
    // below.
    const long n = BIO_get_mem_data(out.get(), &data);
    const fs::path sig = signaturePath(file);
    std::error_code ec;
    fs::create_directories(sig.parent_path(), ec);
    if (ec || !signingWrite(sig, std::string(data, static_cast<std::size_t>(n)), 0644)) {
        error = "could not write " + sig.string();
        return false;
    }
    return true;
}

// Matches the text literally, spaces included; nothing means the requirement was not understood.
// The anchor text alone gives a requirement without a unit, which admits any signer that chains to
// the root. With the leaf clause for "QQ7SIMTEAM", leafOU() is QQ7SIMTEAM.
std::optional<CodeRequirement> CodeRequirement::compile(std::string_view text) {
    constexpr std::string_view anchor = "anchor apple generic";
    constexpr std::string_view leaf = " and certificate leaf[subject.OU] = \"";
    if (!text.starts_with(anchor)) return std::nullopt;
    text.remove_prefix(anchor.size());
    CodeRequirement r;
    if (text.empty()) return r;
    if (!text.starts_with(leaf) || !text.ends_with('"')) return std::nullopt;
    text.remove_prefix(leaf.size());
    text.remove_suffix(1);
    // An empty unit is refused, which matters in checkCode: there an empty string stands for a
    // signer without one clear unit and must not match.
    if (text.empty() || text.find_first_of("\"\\") != std::string_view::npos) return std::nullopt;
    r.leafOU_ = std::string(text);
    return r;
}

CodeValidity checkCode(const fs::path& file, const CodeRequirement& requirement, const fs::path& root, unsigned flags) {
    const fs::path sig = signaturePath(file);
    const bool strict = (flags & strictValidate) != 0;
    std::error_code ec;
    // is_regular_file follows links, so without the strict flag a link to a regular file passes;
    // the strict test below refuses it.
    if (!fs::is_regular_file(file, ec) || !fs::is_regular_file(sig, ec)) return CodeValidity::notSigned;
    if (strict && (!isPlainFile(file) || !isPlainFile(sig))) return CodeValidity::notSigned;
    auto bytes = signingRead(file);
    auto der = signingRead(sig);
    SigningCert anchor = signingLoadCert(root);
    // An unreadable root counts as invalid, not as unsigned: the signature exists but cannot be
    // confirmed.
    if (!bytes || !der || !anchor) return CodeValidity::invalid;

    SigningBIO derBIO(BIO_new_mem_buf(der->data(), static_cast<int>(der->size())));
    SigningCMS cms(d2i_CMS_bio(derBIO.get(), nullptr));
    if (!cms) return CodeValidity::invalid;
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms.get());
    if (!signers || sk_CMS_SignerInfo_num(signers) != 1) return CodeValidity::invalid;

    // The store holds this root alone, so the system's own certificates play no part in the
    // decision.
    SigningStore store(X509_STORE_new());
    if (!store || X509_STORE_add_cert(store.get(), anchor.get()) != 1) return CodeValidity::invalid;
    // Code-signing identities: the S/MIME purpose check does not apply.
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    SigningBIO content(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
    // Checks the signature over the bytes and the signer's chain in one step. No extra
    // certificates are passed, so the signer's is taken from the signature itself.
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        // Empties OpenSSL's error queue for this thread, so that this expected failure is not read
        // as the error of a later call.
        ERR_clear_error();
        return CodeValidity::invalid;
    }
    if (!requirement.leafOU()) return CodeValidity::valid;
    // Asked for only after a successful verification, which is what ties the signer to a
    // certificate.
    STACK_OF(X509)* certs = CMS_get0_signers(cms.get());
    const bool one = certs && sk_X509_num(certs) == 1;
    std::string unit;
    if (one) {
        X509_NAME* name = X509_get_subject_name(sk_X509_value(certs, 0));
        // The search starts after the given position, so -1 covers the whole name and `at` looks
        // for a second unit. With none or several, `unit` stays empty and the comparison fails.
        const int at = X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, -1);
        // Exactly one unit: a second one could smuggle the team in beside another.
        if (at >= 0 && X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, at) < 0) {
            ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
            unit.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                        static_cast<std::size_t>(ASN1_STRING_length(value)));
        }
    }
    // Frees only the list; the certificates in it still belong to the CMS object.
    sk_X509_free(certs);
    return one && unit == *requirement.leafOU() ? CodeValidity::valid : CodeValidity::requirementFailed;
}

} // namespace platform::security
