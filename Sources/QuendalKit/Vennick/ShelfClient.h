#pragma once
// The venue's protocol in one place: its twelve calls, how each request is built and how each
// reply is read. The client holds nothing but its transport; calls that need the credential take
// it as `pass` (withPass supplies it). Every call throws ShelfFailure, or runtime::CancelledError
// when its task was cancelled; no call is ever repeated.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QuendalKit/Vennick/ShelfFailure.h"
#include "QuendalKit/Vennick/ShelfRecords.h"
#include "QuendalKit/Vennick/ShelfTransport.h"
#include "Support/JSONValue.h"

namespace quendalkit {

class ShelfClient {
  public:
    explicit ShelfClient(std::shared_ptr<ShelfTransport> transport) : transport_(std::move(transport)) {}

    runtime::Task<ShelfPage> list(ShelfTab tab, std::optional<std::string> part = std::nullopt,
                                  std::optional<std::string> search = std::nullopt,
                                  std::optional<std::string> cursor = std::nullopt) const;
    runtime::Task<ShelfCount> count() const;
    runtime::Task<ShelfItem> item(std::string pass, std::string id) const;
    runtime::Task<TakeReceipt> take(std::string pass, std::string id, bool counted,
                                    std::optional<std::string> part = std::nullopt) const;
    runtime::Task<> kept(std::string takeToken, bool kept) const;
    runtime::Task<> flag(std::string pass, std::string id) const;
    runtime::Task<std::vector<ShelfNotice>> notices(std::string pass) const;
    runtime::Task<ShareOutcome> share(std::string pass, ShareRequest request) const;
    runtime::Task<ShareOutcome> update(std::string pass, std::string id, std::optional<std::string> note,
                                       ShareRequest request) const;
    runtime::Task<> takedown(std::string pass, std::string id) const;
    runtime::Task<ShelfMine> mine(std::string pass) const;
    runtime::Task<> day(std::string pass) const;

    // The body keys a share and an update send besides the credential (no "handle").
    static support::JSONObject fields(const ShareRequest& request);
    // A body as sent: compact, keys sorted, "/" escaped. None when it cannot be written.
    static std::optional<std::string> encodeBody(const support::JSONObject& body);

    const std::shared_ptr<ShelfTransport>& transport() const { return transport_; }

  private:
    std::shared_ptr<ShelfTransport> transport_;
};

} // namespace quendalkit
