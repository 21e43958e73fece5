/*
 * Builds and signs X.509 certificates with OpenSSL and writes certificates and keys as PEM text. A
 * request supplies the names, keys and extensions; a certificate made here can in turn be the
 * issuer of the next one. Failure shows as a null certificate or empty text, not as an exception.
 */
#include "Support/Certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace support::certificates {

void CertificateFree::operator()(X509* cert) const { X509_free(cert); }

namespace {

bool addCertificateExtension(X509* cert, X509* signer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, signer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    // X509_add_ext stores its own copy, so the extension is freed here whether or not adding
    // worked.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

template <typename Write> std::string pemText(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || !write(bio.get())) return {};
    char* data = nullptr;
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

// The request's keys and issuer stay the caller's. Without an issuer the certificate names itself,
// and verifies against itself only if issuerKey is the private half of key.
Certificate issue(const Request& request) {
    if (!request.key || !request.issuerKey) return nullptr;
    Certificate cert(X509_new());
    if (!cert) return nullptr;
    // X.509 counts versions from zero, so 2 means version 3, which extensions need.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    // With the top bit clear, the serial fits in 16 bytes with no leading zero byte to keep it
    // positive.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    if (!bn) return nullptr;
    const bool serialSet = BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr;
    BN_free(bn);
    if (!serialSet) return nullptr;
    // A clock up to a day behind still finds the certificate valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), request.validDays * 24L * 3600);
    X509_set_pubkey(cert.get(), request.key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    for (const auto& [field, value] : request.subject)
        if (X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0) != 1)
            return nullptr;
    X509_set_issuer_name(cert.get(), request.issuer ? X509_get_subject_name(request.issuer) : name);
    // Key identifiers may be derived from the signer, which is this same certificate when
    // self-signed, so its key and names must be set before the extensions.
    X509* signer = request.issuer ? request.issuer : cert.get();
    for (const auto& [nid, value] : request.extensions)
        if (!addCertificateExtension(cert.get(), signer, nid, value)) return nullptr;
    // The signature covers all the fields above, so it comes last.
    if (X509_sign(cert.get(), request.issuerKey, EVP_sha256()) <= 0) return nullptr;
    return cert;
}

std::string pem(X509* cert) {
    if (!cert) return {};
    return pemText([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert) == 1; });
}

std::string pem(EVP_PKEY* key) {
    if (!key) return {};
    return pemText(
        [key](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
}

} // namespace support::certificates
