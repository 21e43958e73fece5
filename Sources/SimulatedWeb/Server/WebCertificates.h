#pragma once
// The simulated web's certificates: its own authority, and a server certificate naming every
// host it serves, made once and kept owner-only in its folder. For the fault control it also
// keeps an unrelated authority with a certificate for the same hosts, and a certificate from
// its own authority for a host nobody asks for.

#include <filesystem>
#include <string>
#include <vector>

namespace simweb {

struct CertificateFiles {
    std::filesystem::path caCertificate; // PEM: what clients trust
    std::filesystem::path serverCertificate, serverKey;
    std::filesystem::path strangerCertificate, strangerKey;   // another authority, same hosts
    std::filesystem::path otherHostCertificate, otherHostKey; // our authority, another host
};

// Makes the files in `folder` where they are missing, or when the hosts changed; keys 0600.
// False with `error` when they cannot be made.
bool ensureCertificates(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                        CertificateFiles& files, std::string& error);

} // namespace simweb
