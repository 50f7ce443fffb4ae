#include "tests/support/lib/reserved_port.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/support/lib/loopback_address.h"

namespace orvane_test {

namespace {

struct PortRange {
  int first;
  int last;
};

// The ports the kernel never hands out by itself: the widest run of 10000-65535 outside ip_local_port_range.
PortRange unassigned_ports() {
  int low = 32768;
  int high = 60999;
  std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
  const PortRange below{10000, low - 1};
  const PortRange above{high + 1, 65535};
  return below.last - below.first >= above.last - above.first ? below : above;
}

bool bindable(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const sockaddr_in address = loopback_address(port);
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

std::filesystem::path lock_folder() {
  auto folder = std::filesystem::temp_directory_path() / "orvane-test-ports";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace

ReservedPort::ReservedPort() {
  static const PortRange range = unassigned_ports();
  static const std::filesystem::path folder = lock_folder();
  if (range.last - range.first < 100) throw std::runtime_error("no port range outside ip_local_port_range");
  std::random_device seed;
  std::uniform_int_distribution<int> pick(range.first, range.last);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto candidate = static_cast<std::uint16_t>(pick(seed));
    const std::string lock_path = (folder / std::to_string(candidate)).string();
    const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (lock < 0) continue;
    if (::flock(lock, LOCK_EX | LOCK_NB) == 0 && bindable(candidate)) {
      lock_ = lock;
      port_ = candidate;
      return;
    }
    ::close(lock);
  }
  throw std::runtime_error("no free port of 127.0.0.1 could be reserved");
}

ReservedPort::~ReservedPort() {
  if (lock_ >= 0) ::close(lock_);
}

ReservedPort::ReservedPort(ReservedPort&& other) noexcept
    : lock_(std::exchange(other.lock_, -1)), port_(std::exchange(other.port_, 0)) {}

ReservedPort& ReservedPort::operator=(ReservedPort&& other) noexcept {
  if (this != &other) {
    if (lock_ >= 0) ::close(lock_);
    lock_ = std::exchange(other.lock_, -1);
    port_ = std::exchange(other.port_, 0);
  }
  return *this;
}

}  // namespace orvane_test
