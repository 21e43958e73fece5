/*
 * Makes the TLS keys and certificates a local server needs and keeps them as PEM files in one
 * folder. A call first compares the saved host list and the files present with what is wanted, and
 * returns early when they match. Otherwise it makes five new keys, signs two authorities and three
 * server certificates in memory, and writes them out only once all have succeeded. The small
 * helpers above the entry point each report failure by a null or false result, which it turns into
 * an error text.
 */
#include "SimulatedWeb/Server/WebCertificates.h"

#include "Support/Certificates.h"
#include "Support/Files.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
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
using Cert = support::certificates::Certificate;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Null when OpenSSL cannot make the key; the caller checks all its keys together before signing
// with them.
Key makeKey() { return Key(EVP_EC_gen("P-256")); }

// A certificate for `subjectName`, signed by `issuerKey` (itself when `issuer` is null): an
// authority, or a server for `hosts`.
Cert makeCertificate(EVP_PKEY* key, const std::string& subjectName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::vector<std::string>& hosts, bool authority) {
    support::certificates::Request request{
        key, {{"O", "Simulated Web"}, {"CN", subjectName}}, issuer, issuerKey, 10L * 365, {}};
    // The subject key identifier set here is what "keyid:always" below copies into each
    // certificate the authority signs, so the two must stay together.
    if (authority) {
        request.extensions = {{NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,keyCertSign,cRLSign"},
                              {NID_subject_key_identifier, "hash"}};
    } else {
        std::string san;
        // Clients match the host against these names, not the CN. Hosts a.test and b.test give
        // "DNS:a.test,DNS:b.test".
        for (const auto& h : hosts) san += (san.empty() ? "DNS:" : ",DNS:") + h;
        request.extensions = {{NID_basic_constraints, "critical,CA:FALSE"},
                              {NID_subject_alt_name, san},
                              {NID_ext_key_usage, "serverAuth"},
                              {NID_authority_key_identifier, "keyid:always"}};
    }
    return support::certificates::issue(request);
}

bool writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    return support::files::writeAtomic(path, bytes, mode).has_value();
}

std::string pemOf(X509* cert) { return support::certificates::pem(cert); }
std::string pemOf(EVP_PKEY* key) { return support::certificates::pem(key); }

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

bool ensureCertificates(const fs::path& folder, const std::vector<std::string>& hosts, CertificateFiles& files,
                        std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // Filled in before the early return, so the caller has the paths even when nothing is made.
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
    // The comparison is exact, order included: a.test, b.test is saved as "a.test\nb.test\n", and
    // the same hosts swapped count as a change and renew everything.
    bool complete = readAll(hostsFile) == hostList;
    for (const auto* p : {&files.caCertificate, &files.serverCertificate, &files.serverKey, &files.strangerCertificate,
                          &files.strangerKey, &files.otherHostCertificate, &files.otherHostKey})
        complete = complete && fs::exists(*p);
    if (complete) return true;

    // The authority's own key is not kept: nothing is signed with it after this.
    Key caKey = makeKey(), serverKey = makeKey(), strangerCAKey = makeKey(), strangerKey = makeKey(),
        otherKey = makeKey();
    if (!caKey || !serverKey || !strangerCAKey || !strangerKey || !otherKey) {
        error = "could not make keys";
        return false;
    }
    // The null checks matter from here on: a null issuer means self-signed, so a failed authority
    // must not be passed on as one.
    Cert ca = makeCertificate(caKey.get(), "Simulated Web Authority", nullptr, caKey.get(), {}, true);
    Cert strangerCA =
        ca ? makeCertificate(strangerCAKey.get(), "Another Authority", nullptr, strangerCAKey.get(), {}, true)
           : nullptr;
    Cert server = ca ? makeCertificate(serverKey.get(), hosts.empty() ? "localhost" : hosts.front(), ca.get(),
                                       caKey.get(), hosts, false)
                     : nullptr;
    // Same hosts as the server's certificate but under the other authority, so a client trusting
    // only ca.pem refuses it for its issuer, not its name.
    Cert stranger = strangerCA ? makeCertificate(strangerKey.get(), hosts.empty() ? "localhost" : hosts.front(),
                                                 strangerCA.get(), strangerCAKey.get(), hosts, false)
                               : nullptr;
    // The reverse case: signed by the trusted authority, so only the host name check can fail.
    Cert other =
        ca ? makeCertificate(otherKey.get(), "elsewhere.invalid", ca.get(), caKey.get(), {"elsewhere.invalid"}, false)
           : nullptr;
    if (!ca || !strangerCA || !server || !stranger || !other) {
        error = "could not make certificates";
        return false;
    }
    // The first failed write stops the rest. The host list goes last, so when the hosts have
    // changed, a broken run leaves the old list behind and the next call with the new hosts starts
    // over. The stranger's file carries its authority after its own certificate, the leaf-first
    // order TLS chains use; that authority is stored nowhere else.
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

} // namespace simweb
