/*
 * Turns bytes into hexadecimal SHA-1 or SHA-256 text through an OpenSSL context that each Digest
 * owns. The one-shot function and the file reader both go through that class: construct, update in
 * byte order, then finish once. The file reader fills a buffer, asks about cancellation, checks
 * the limit and only then hashes, so a refused chunk never reaches the digest.
 */
#include "Support/Digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <openssl/evp.h>

namespace support {

struct Digest::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    state_->ctx = EVP_MD_CTX_new();
    const EVP_MD* md = algorithm == DigestAlgorithm::sha1 ? EVP_sha1() : EVP_sha256();
    // A throw here leaks nothing: state_ is already built, so its destructor frees the context,
    // and freeing a null one is harmless.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx, md, nullptr) != 1)
        throw std::runtime_error("digest unavailable");
}

// Defaulted here because unique_ptr needs the complete State to delete it.
Digest::~Digest() = default;

void Digest::update(const void* bytes, std::size_t count) {
    if (count > 0) EVP_DigestUpdate(state_->ctx, bytes, count);
}

std::string Digest::hexDigest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->ctx, out, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0x3a becomes "3", then "a".
        hex.push_back(digits[out[i] >> 4]);
        hex.push_back(digits[out[i] & 0xF]);
    }
    return hex;
}

std::string hexDigest(DigestAlgorithm algorithm, std::string_view bytes) {
    Digest digest(algorithm);
    digest.update(bytes);
    return digest.hexDigest();
}

namespace {
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd); // an error while closing a file only read changes nothing
    }
};
} // namespace

std::optional<FileDigest> digestFile(const std::string& path, DigestAlgorithm algorithm, std::uint64_t limit,
                                     const std::function<bool()>& cancelled, const std::function<void()>& onCancelled) {
    constexpr std::size_t chunk = 1 << 20;
    FileDescriptor file;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) throw std::system_error(errno, std::generic_category(), path);
    Digest digest(algorithm);
    std::vector<unsigned char> buffer(chunk);
    std::uint64_t total = 0;
    for (;;) {
        // Fill the chunk as a whole: a short read before the end of the file is not the end.
        std::size_t got = 0;
        while (got < chunk) {
            ssize_t n = ::read(file.fd, buffer.data() + got, chunk - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::system_error(errno, std::generic_category(), path);
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        // Reached by an empty file, or by one whose size is an exact multiple of the chunk, on the
        // turn after its last full chunk.
        if (got == 0) break;
        if (cancelled && cancelled()) {
            if (onCancelled) onCancelled();
            // Runs when onCancelled is empty or returns without throwing, so cancelling never
            // yields a digest.
            throw std::runtime_error("cancelled");
        }
        // A file of exactly `limit` bytes passes: with limit 10, 10 bytes are hashed and 11 give
        // nullopt.
        if (total + got > limit) return std::nullopt;
        digest.update(buffer.data(), got);
        total += got;
        if (got < chunk) break;
    }
    return FileDigest{digest.hexDigest(), total};
}

} // namespace support
