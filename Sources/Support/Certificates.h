#pragma once
// X.509 certificates for the simulated platform's own authorities (the web's TLS authority, the
// Mac's code-signing root) and PEM text of certificates and keys.

#include <openssl/types.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace support::certificates {

struct CertificateFree {
    void operator()(X509* cert) const;
};
using Certificate = std::unique_ptr<X509, CertificateFree>;

struct Request {
    EVP_PKEY* key = nullptr;                                  // the subject's public key
    std::vector<std::pair<std::string, std::string>> subject; // name entries in order, e.g. {"O", …}, {"CN", …}
    X509* issuer = nullptr;                                   // none: self-signed
    EVP_PKEY* issuerKey = nullptr;                            // signs the certificate
    long validDays = 365;                                     // from a day before now
    std::vector<std::pair<int, std::string>> extensions;      // an extension's NID and its configuration text
};

// A version-3 certificate with a random positive 128-bit serial, signed with SHA-256; none
// when a step (an extension's text, the signature) fails.
Certificate issue(const Request& request);

// PEM text of a certificate or a private key; empty for none.
std::string pem(X509* cert);
std::string pem(EVP_PKEY* key);

} // namespace support::certificates
