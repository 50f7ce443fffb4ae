#include "platform/posix/pipe_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

constexpr int kWaitSliceMs = 100;

// Waits one slice for the pipe to become readable, then reads what it holds. After a stop request only what is
// readable at once still counts.
PipeRead read_available(int fd, std::span<char> space, const std::stop_token& stop, std::error_code& error) {
  pollfd ready{fd, POLLIN, 0};
  const int polled = ::poll(&ready, 1, stop.stop_requested() ? 0 : kWaitSliceMs);
  if (polled < 0) {
    if (errno == EINTR) return PipeRead::nothing_yet();
    error = std::error_code(errno, std::system_category());
    return PipeRead::failed();
  }
  if (polled == 0) return stop.stop_requested() ? PipeRead::end() : PipeRead::nothing_yet();
  const ssize_t got = ::read(fd, space.data(), space.size());
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) return PipeRead::nothing_yet();
    error = std::error_code(errno, std::system_category());
    return PipeRead::failed();
  }
  return PipeRead::bytes(static_cast<std::size_t>(got));
}

}  // namespace

PipeReader::Impl::~Impl() {
  if (fd >= 0) ::close(fd);
}

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

PipeReader::Outcome PipeReader::read_line(std::string& line, std::stop_token stop, std::error_code& error) {
  const int fd = impl_->fd;
  return impl_->lines.read_line(line, [&](std::span<char> space) { return read_available(fd, space, stop, error); });
}

}  // namespace platform
