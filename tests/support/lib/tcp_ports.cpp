/*
 * Builds loopback TCP endpoints with a chosen behaviour out of raw Linux sockets. A helper binds
 * an ephemeral port, and the classes then differ in what follows: no listen, a listen whose accept
 * queue is filled, or a listen with an accepting thread. The delayed variant wraps the filled one
 * and frees its queue from a timer thread. Threads are joined before the sockets they use are
 * closed.
 */
#include "tests/support/lib/tcp_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "tests/support/lib/loopback_address.h"

namespace orvane_test {

namespace {

// A TCP socket bound to an ephemeral port of 127.0.0.1.
int bound_socket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket() failed");
  sockaddr_in address = loopback_address(0);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose; getsockname then overwrites `address` with the port really
  // bound.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    throw std::runtime_error("bind() on 127.0.0.1 failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Pending means no outcome within the wait, which UnansweredPort takes as the sign of a full
// queue.
enum class Handshake { Completed, Pending, Failed };

// Starts a non-blocking connect and waits a little for its handshake.
Handshake try_connect(int fd, std::uint16_t port, int wait_ms) {
  const sockaddr_in address = loopback_address(port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Handshake::Completed;
  if (errno != EINPROGRESS) return Handshake::Failed;
  pollfd watched{fd, POLLOUT, 0};
  if (::poll(&watched, 1, wait_ms) != 1) return Handshake::Pending;
  // poll reports a failed connect as writable too, so SO_ERROR has to tell the two apart.
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
  return error == 0 ? Handshake::Completed : Handshake::Failed;
}

}  // namespace

ClosedPort::ClosedPort() { socket_ = bound_socket(port_); }

ClosedPort::~ClosedPort() { ::close(socket_); }

UnansweredPort::UnansweredPort() {
  listener_ = bound_socket(port_);
  // Linux still queues a connection with a backlog of 0, so the queue must be filled by the loop
  // below.
  if (::listen(listener_, 0) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen() failed");
  }
  // Fill the accept queue: connect until a handshake no longer completes. The kernel then drops new handshakes.
  for (int attempt = 0; attempt < 64; ++attempt) {
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (filler < 0) break;
    fillers_.push_back(filler);
    const Handshake handshake = try_connect(filler, port_, 200);
    if (handshake == Handshake::Pending) return;
    if (handshake == Handshake::Failed) break;
  }
  // The destructor does not run when a constructor throws, so everything is closed here.
  for (int filler : fillers_) ::close(filler);
  ::close(listener_);
  throw std::runtime_error("could not fill the accept queue of the unanswered port");
}

void UnansweredPort::make_room() {
  for (int filler : fillers_) ::close(filler);
  fillers_.clear();
  // The queued ends of the closed fillers still take their places until they are accepted.
  for (;;) {
    // The listener is blocking: without this zero-timeout check accept4 would hang once the queue
    // is empty.
    pollfd watched{listener_, POLLIN, 0};
    if (::poll(&watched, 1, 0) != 1) break;
    const int queued = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (queued < 0) break;
    ::close(queued);
  }
}

UnansweredPort::~UnansweredPort() {
  for (int filler : fillers_) ::close(filler);
  ::close(listener_);
}

OpenPort::OpenPort() {
  listener_ = bound_socket(port_);
  if (::listen(listener_, 64) != 0) {
    ::close(listener_);
    throw std::runtime_error("listen() failed");
  }
  acceptor_ = std::jthread([this](std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd watched{listener_, POLLIN, 0};
      // Waking every 50 ms bounds how long the destructor waits for the stop request to be seen.
      if (::poll(&watched, 1, 50) != 1) continue;
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Counted before the close, so a client that sees its connection end is already included.
      ++accepted_;
      ::close(connection);
    }
  });
}

OpenPort::~OpenPort() {
  acceptor_ = {};  // stops and joins before the listener goes
  ::close(listener_);
}

LateAnsweringPort::LateAnsweringPort(std::chrono::milliseconds room_after) {
  drainer_ = std::jthread([this, room_after](std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any never_notified;
    std::unique_lock lock(mutex);
    // The predicate stays false, so only the timeout or a stop request ends this wait.
    never_notified.wait_for(lock, stop, room_after, [] { return false; });
    if (!stop.stop_requested()) full_.make_room();
  });
}

LateAnsweringPort::~LateAnsweringPort() { drainer_ = {}; }

}  // namespace orvane_test
