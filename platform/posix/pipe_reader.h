#pragma once
// The posix side of PipeReader: a file descriptor and the read buffer.

#include <array>
#include <cstddef>

#include "platform/process.h"

namespace platform {

struct PipeReader::Impl {
  explicit Impl(int descriptor) : fd(descriptor) {}
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int fd;
  std::array<char, 8192> buffer{};
  std::size_t start = 0;
  std::size_t end = 0;
  bool at_end = false;
};

}  // namespace platform
