#pragma once
// The fit-report service, as the simulated web serves it at "https://norvane.test/api/fit": a
// POST of one compact JSON object with "Content-Type: application/json" and exactly the keys
// "app", "gear", "kind" ("mac"), "lines", "mac" and "off", in the shapes the app writes them.
// A report it accepts is kept whole in its own table and answered 204 with no body; anything
// else gets 400 with {"error": reason}, and a body over the cap 413. Its table lives in the
// web's database and holds only the newest kKeptReports: a report carries no pass and every
// sender comes from loopback, so nothing tells one sender from another to bound them by, and
// the oldest report goes when a new one comes past that many.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "SimulatedWeb/Server/Web.h"

namespace simweb::fit {

inline constexpr const char* kHost = "norvane.test";
inline constexpr const char* kPath = "/api/fit";
inline constexpr std::size_t kMaxReportBody = 64 * 1024;
inline constexpr std::size_t kKeptReports = 100; // at most 6.4 MB of reports

class FitService {
  public:
    // Creates the table when needed and mounts the route on `web`. Throws std::runtime_error
    // when the table cannot be made.
    explicit FitService(Web& web);

    // ---- Test control ----
    struct Kept {
        double at = 0;    // the web's clock when it came
        std::string body; // the bytes as sent
    };
    // The reports kept (the newest kKeptReports), oldest first.
    std::vector<Kept> reports() const;

    // The reply to one request (what the route answers).
    WebReply answer(const WebRequest& request);

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace simweb::fit
