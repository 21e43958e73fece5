#pragma once
// The TV companion's failures that a person reads, each with its fixed sentence.

#include <exception>
#include <string>

namespace quendalkit {

class TVInstallError : public std::exception {
  public:
    enum Case { badRelease, badChecksum, installFailed, timedOut, tools };

    explicit TVInstallError(Case c) : case_(c) {}
    Case value() const { return case_; }
    // The sentence shown for it.
    std::string errorDescription() const;
    const char* what() const noexcept override;
    bool operator==(const TVInstallError& other) const { return case_ == other.case_; }

  private:
    Case case_;
};

} // namespace quendalkit
