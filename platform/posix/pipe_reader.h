#pragma once
// The posix side of PipeReader: a file descriptor and the read buffer.

#include "platform/common/line_buffer.h"
#include "platform/process.h"

namespace platform {

struct PipeReader::Impl {
  explicit Impl(int descriptor) : fd(descriptor) {}
  ~Impl();
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  int fd;
  LineBuffer lines;
};

}  // namespace platform
