/*
 * The constructors pick a plain or a TLS server and share start(), which installs the recorder,
 * lets the test add its routes, binds a port and only then starts the serving thread. Handlers and
 * the test meet in two places: the request list, guarded by mutex_, and the stop source, which
 * wakes stalled handlers.
 */
#include "tests/support/lib/loopback_server.h"

#include <condition_variable>
#include <stdexcept>

#include "core/storage/read_file.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/test_tls.h"

namespace orvane_test {

using namespace std::chrono_literals;

std::string RecordedRequest::header(const std::string& name) const {
  const auto found = headers.find(name);  // httplib compares header names without regard to case
  return found == headers.end() ? std::string() : found->second;
}

LoopbackServer::LoopbackServer(const Setup& setup) : server_(std::make_unique<httplib::Server>()) { start(setup); }

LoopbackServer::LoopbackServer(const TlsServerFiles& tls, const Setup& setup)
    : server_(std::make_unique<httplib::SSLServer>(vpn_core::display_path(tls.certificate).c_str(),
                                                   vpn_core::display_path(tls.private_key).c_str())),
      tls_(true) {
  // httplib reports a certificate or key it cannot load only through is_valid().
  if (!server_->is_valid()) throw std::runtime_error("the TLS server could not load its certificate");
  start(setup);
}

void LoopbackServer::start(const Setup& setup) {
  server_->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::lock_guard lock(mutex_);
    requests_.push_back({request.method, request.target, request.headers, request.remote_addr});
    // Unhandled passes the request on to the test's routes; the handler only records it.
    return httplib::Server::HandlerResponse::Unhandled;
  });
  if (setup) setup(*server_);

  // Binding in the constructor's thread means port_ is known before url() can be called.
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("the loopback server could not bind a port");
  port_ = static_cast<std::uint16_t>(port);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only works once the accept loop runs; the socket already listens, so clients may connect meanwhile.
  if (!eventually([&] { return server_->is_running(); })) throw std::runtime_error("the loopback server never ran");
}

LoopbackServer::~LoopbackServer() {
  // Stalled handlers are woken first; otherwise the join would last until their limits ran out.
  stopping_.request_stop();
  server_->stop();
  thread_.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return std::string(tls_ ? "https://" : "http://") + authority() + std::string(path);
}

std::string LoopbackServer::authority() const { return "127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool LoopbackServer::wait_for_stop(std::chrono::milliseconds limit) const {
  std::mutex mutex;
  std::condition_variable_any never_notified;
  std::unique_lock lock(mutex);
  // The predicate is always false, so only the limit or a stop ends the wait, and wait_for returns
  // false for both. The second check tells them apart.
  return never_notified.wait_for(lock, stopping_.get_token(), limit, [] { return false; }) ||
         stopping_.stop_requested();
}

}  // namespace orvane_test
