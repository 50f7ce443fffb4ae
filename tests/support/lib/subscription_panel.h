#pragma once
// A provider's subscription panel on 127.0.0.1 for tests: answers GET requests for the paths a test sets up with
// a status, response headers and a body (sent with a Content-Length, or chunked without one), answers 404 for any
// other path, and records every request it receives.
//
//   SubscriptionPanel panel;
//   panel.answer("/sub/token", {.body = "vless://...\n"});
//   import_text(app, panel.url("/sub/token?client=x"));

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/lib/loopback_server.h"

namespace orvane_test {

struct PanelAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Sent in chunks with Transfer-Encoding: chunked, so no length is announced.
  bool chunked = false;
};

class SubscriptionPanel {
 public:
  SubscriptionPanel();

  // Replaces the answer for the path (without query); may be called while the panel serves.
  void answer(const std::string& path, PanelAnswer answer);

  std::uint16_t port() const { return server_.port(); }
  // "http://127.0.0.1:<port><path and query>".
  std::string url(std::string_view path_and_query) const { return server_.url(path_and_query); }

  std::vector<RecordedRequest> requests() const { return server_.requests(); }
  // The request targets in the order they came, query included.
  std::vector<std::string> targets() const;

 private:
  void serve(const httplib::Request& request, httplib::Response& response);

  mutable std::mutex mutex_;
  std::map<std::string, PanelAnswer> answers_;
  LoopbackServer server_;  // last: it serves from its own thread and reads the members above
};

// A link list of `count` distinct VLESS servers, named "server-<n>" at s<n>.example:443, one per line.
std::string vless_link_list(std::size_t count);

}  // namespace orvane_test
