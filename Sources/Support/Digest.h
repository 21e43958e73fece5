#pragma once
// Message digests (OpenSSL underneath): SHA-1 and SHA-256, in one go or streamed, and a file
// streamed through one in 1 MiB reads with a byte limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace support {

enum class DigestAlgorithm { sha1, sha256 };

class Digest {
  public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void update(const void* bytes, std::size_t count);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything fed so far as lower-case hexadecimal digits. Ends the digest.
    std::string hexDigest();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

std::string hexDigest(DigestAlgorithm algorithm, std::string_view bytes);

struct FileDigest {
    std::string hex;        // lower-case hexadecimal
    std::uint64_t size = 0; // bytes hashed: the whole file
};

// Streams the file at `path` through a digest in reads of up to 1 MiB, holding one read at a
// time. Before each read is hashed, `cancelled` (when given) is asked and a true answer ends the
// work with `onCancelled()`'s exception; a read that would take the total past `limit` ends it
// with nothing (the rest is never read). Failures to open or read throw std::system_error.
std::optional<FileDigest> digestFile(const std::string& path, DigestAlgorithm algorithm, std::uint64_t limit,
                                     const std::function<bool()>& cancelled = {},
                                     const std::function<void()>& onCancelled = {});

} // namespace support
