#pragma once
// A real HTTP or HTTPS server on 127.0.0.1 for tests: binds an ephemeral port, serves from its own thread and
// stops when destroyed. Routes are registered by the setup function before the server starts.
//
//   LoopbackServer server([](httplib::Server& s) {
//     s.Get("/sub", [](const httplib::Request&, httplib::Response& res) { res.set_content("...", "text/plain"); });
//   });
//   client.send(http_get(server.url("/sub")));
//
// Handlers that must stall (to test time limits) wait with wait_for_stop(), which returns as soon as the server
// is being destroyed, so no test waits for a stalled handler to finish on its own.

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane_test {

struct TlsServerFiles;

// What the server saw of one request, recorded before its handler runs.
struct RecordedRequest {
  std::string method;
  std::string target;  // as sent: a path, or an absolute URL when the client spoke to a proxy
  httplib::Headers headers;
  std::string remote_addr;

  std::string header(const std::string& name) const;  // first value, "" when absent
};

class LoopbackServer {
 public:
  using Setup = std::function<void(httplib::Server&)>;

  explicit LoopbackServer(const Setup& setup);
  // An HTTPS server presenting the given certificate and key.
  LoopbackServer(const TlsServerFiles& tls, const Setup& setup);
  ~LoopbackServer();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port><path>" (https for the TLS variant).
  std::string url(std::string_view path = "/") const;
  // "127.0.0.1:<port>".
  std::string authority() const;

  std::vector<RecordedRequest> requests() const;

  // For stalling handlers: sleeps up to the limit, returning early (true) once the server is being destroyed.
  bool wait_for_stop(std::chrono::milliseconds limit) const;

 private:
  void start(const Setup& setup);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::stop_source stopping_;
  std::thread thread_;
};

}  // namespace orvane_test
