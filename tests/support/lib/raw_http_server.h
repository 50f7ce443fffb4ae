#pragma once
// A loopback TCP server that answers every connection with bytes the test composes itself, for responses that no
// well-behaved HTTP library would send: folded or oversized headers, garbage, a connection closed early. It reads
// the request head (up to the blank line), writes the answer the function gives for it and closes the connection.
// It listens on 127.0.0.1 unless given another IPv4 address of the loopback network (127.0.0.0/8), on a port the
// system chooses unless given one (only inside a network namespace of the test's own, where nothing else listens).

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace orvane_test {

class RawHttpServer {
 public:
  using Answer = std::function<std::string(const std::string& request_head)>;

  explicit RawHttpServer(Answer answer, const std::string& address = "127.0.0.1", std::uint16_t port = 0);
  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path = "/") const;
  int connections() const { return connections_; }

 private:
  void serve();

  Answer answer_;
  std::string address_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<int> connections_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

}  // namespace orvane_test
