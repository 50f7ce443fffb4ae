#include "platform/posix/pipe_reader.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr int kWaitSliceMs = 100;

}  // namespace

PipeReader::Impl::~Impl() {
  if (fd >= 0) ::close(fd);
}

PipeReader::PipeReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PipeReader::PipeReader(PipeReader&&) noexcept = default;
PipeReader& PipeReader::operator=(PipeReader&&) noexcept = default;
PipeReader::~PipeReader() = default;

PipeReader::Outcome PipeReader::read_line(std::string& line, std::stop_token stop, std::error_code& error) {
  Impl& self = *impl_;
  line.clear();
  while (true) {
    if (self.start < self.end) {
      const char* begin = self.buffer.data() + self.start;
      std::size_t available = self.end - self.start;
      const void* feed = std::memchr(begin, '\n', available);
      std::size_t take = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - begin) + 1 : available;
      take = std::min(take, kMaxLine - line.size());
      line.append(begin, take);
      self.start += take;
      if (feed && line.back() == '\n') return Outcome::Line;
      if (line.size() >= kMaxLine) return Outcome::Line;
      continue;
    }
    if (self.at_end) return line.empty() ? Outcome::End : Outcome::Line;

    // After a stop request only what is readable at once still counts.
    pollfd ready{self.fd, POLLIN, 0};
    int polled = ::poll(&ready, 1, stop.stop_requested() ? 0 : kWaitSliceMs);
    if (polled < 0) {
      if (errno == EINTR) continue;
      error = std::error_code(errno, std::system_category());
      return Outcome::Error;
    }
    if (polled == 0) {
      if (!stop.stop_requested()) continue;
      self.at_end = true;
      continue;
    }
    ssize_t got = ::read(self.fd, self.buffer.data(), self.buffer.size());
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      error = std::error_code(errno, std::system_category());
      return Outcome::Error;
    }
    self.start = 0;
    self.end = static_cast<std::size_t>(got);
    if (got == 0) self.at_end = true;
  }
}

}  // namespace platform
