#pragma once
// The app's pass for the venue: got from "api/pass", renewed through "api/pass/renew", and kept
// in the keychain of the Mac (service "gg.varn.norvane.vennick"), never in a settings file, a
// log or on screen. A pass past its expiry is renewed before it is handed out.

#include <functional>
#include <memory>

#include "Platform/Keychain/Keychain.h"
#include "QuendalKit/Vennick/PassSource.h"

namespace quendalkit {

class VenuePassSource final : public PassSource {
  public:
    static constexpr const char* kService = "gg.varn.norvane.vennick";
    static constexpr const char* kAccount = "pass";

    // `now`: seconds since 2001.
    VenuePassSource(std::shared_ptr<ShelfTransport> transport, std::shared_ptr<platform::keychain::Keychain> keychain,
                    std::function<double()> now);

    runtime::Task<std::optional<std::string>> current() override;
    runtime::Task<> renew() override;
    void forget(const std::string& message) override;

  private:
    struct Stored {
        std::string pass;
        double expiresAt = 0;
    };
    std::optional<Stored> stored() const;
    bool store(const std::string& replyBody);
    // POSTs to a pass route; the reply, none when none came.
    runtime::Task<std::optional<ShelfResponse>> ask(std::string path, std::string body);

    std::shared_ptr<ShelfTransport> transport_;
    std::shared_ptr<platform::keychain::Keychain> keychain_;
    std::function<double()> now_;
};

} // namespace quendalkit
