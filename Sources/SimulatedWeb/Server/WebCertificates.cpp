#include "SimulatedWeb/Server/WebCertificates.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace simweb {

namespace {

namespace fs = std::filesystem;

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
    void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key makeKey() { return Key(EVP_EC_gen("P-256")); }

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `subjectName`, signed by `issuerKey` (itself when `issuer` is null).
Cert makeCertificate(EVP_PKEY* key, const std::string& subjectName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::vector<std::string>& hosts, bool authority) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Simulated Web"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(subjectName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : cert.get();
    if (authority) {
        if (!addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE")) return nullptr;
        if (!addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign")) return nullptr;
        if (!addExtension(cert.get(), signer, NID_subject_key_identifier, "hash")) return nullptr;
    } else {
        std::string san;
        for (const auto& h : hosts) san += (san.empty() ? "DNS:" : ",DNS:") + h;
        if (!addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE")) return nullptr;
        if (!addExtension(cert.get(), signer, NID_subject_alt_name, san)) return nullptr;
        if (!addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth")) return nullptr;
        if (!addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always")) return nullptr;
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

bool writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    const fs::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    std::size_t off = 0;
    while (off < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        off += static_cast<std::size_t>(n);
    }
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    fs::rename(temp, path, ec);
    return synced && !ec;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(n));
    BIO_free(bio);
    return out;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

bool ensureCertificates(const fs::path& folder, const std::vector<std::string>& hosts, CertificateFiles& files,
                        std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    files.caCertificate = folder / "ca.pem";
    files.serverCertificate = folder / "server.pem";
    files.serverKey = folder / "server-key.pem";
    files.strangerCertificate = folder / "stranger.pem";
    files.strangerKey = folder / "stranger-key.pem";
    files.otherHostCertificate = folder / "other-host.pem";
    files.otherHostKey = folder / "other-host-key.pem";
    const fs::path hostsFile = folder / "hosts.txt";

    std::string hostList;
    for (const auto& h : hosts) hostList += h + "\n";
    bool complete = readAll(hostsFile) == hostList;
    for (const auto* p : {&files.caCertificate, &files.serverCertificate, &files.serverKey, &files.strangerCertificate,
                          &files.strangerKey, &files.otherHostCertificate, &files.otherHostKey})
        complete = complete && fs::exists(*p);
    if (complete) return true;

    // The authority's own key is not kept: nothing is signed with it after this.
    Key caKey = makeKey(), serverKey = makeKey(), strangerCAKey = makeKey(), strangerKey = makeKey(), otherKey = makeKey();
    if (!caKey || !serverKey || !strangerCAKey || !strangerKey || !otherKey) {
        error = "could not make keys";
        return false;
    }
    Cert ca = makeCertificate(caKey.get(), "Simulated Web Authority", nullptr, caKey.get(), {}, true);
    Cert strangerCA = ca ? makeCertificate(strangerCAKey.get(), "Another Authority", nullptr, strangerCAKey.get(), {}, true) : nullptr;
    Cert server = ca ? makeCertificate(serverKey.get(), hosts.empty() ? "localhost" : hosts.front(), ca.get(), caKey.get(), hosts, false) : nullptr;
    Cert stranger = strangerCA ? makeCertificate(strangerKey.get(), hosts.empty() ? "localhost" : hosts.front(), strangerCA.get(),
                                                 strangerCAKey.get(), hosts, false)
                               : nullptr;
    Cert other = ca ? makeCertificate(otherKey.get(), "elsewhere.invalid", ca.get(), caKey.get(), {"elsewhere.invalid"}, false) : nullptr;
    if (!ca || !strangerCA || !server || !stranger || !other) {
        error = "could not make certificates";
        return false;
    }
    const bool ok = writeFile(files.caCertificate, pemOf(ca.get()), 0644) &&
                    writeFile(files.serverKey, pemOf(serverKey.get()), 0600) &&
                    writeFile(files.serverCertificate, pemOf(server.get()), 0644) &&
                    writeFile(files.strangerKey, pemOf(strangerKey.get()), 0600) &&
                    writeFile(files.strangerCertificate, pemOf(stranger.get()) + pemOf(strangerCA.get()), 0644) &&
                    writeFile(files.otherHostKey, pemOf(otherKey.get()), 0600) &&
                    writeFile(files.otherHostCertificate, pemOf(other.get()), 0644) &&
                    writeFile(hostsFile, hostList, 0644);
    if (!ok) error = "could not write the certificates in " + folder.string();
    return ok;
}

}  // namespace simweb
