#pragma once
// The keychain: generic passwords by service and account. Secrets are never logged; the
// simulated one keeps them in one owner-only file (0600, in a 0700 folder) of the simulated Mac.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::keychain {

class Keychain {
  public:
    virtual ~Keychain() = default;
    virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
    // False when the item could not be stored.
    virtual bool write(const std::string& service, const std::string& account, const std::string& secret) = 0;
    virtual bool remove(const std::string& service, const std::string& account) = 0;
};

class FileKeychain final : public Keychain {
  public:
    // `file`: "…/Simulated Mac/Library/Keychains/login-keychain.json".
    explicit FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    bool write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;

  private:
    std::filesystem::path file_;
    std::mutex m_;
};

// In memory, for tests.
class MemoryKeychain final : public Keychain {
  public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    bool write(const std::string& service, const std::string& account, const std::string& secret) override;
    bool remove(const std::string& service, const std::string& account) override;
    bool failWrites = false;

  private:
    std::mutex m_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

} // namespace platform::keychain
