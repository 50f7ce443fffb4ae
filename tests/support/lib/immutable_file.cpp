/*
 * The file is pinned with Linux's immutable attribute, set on construction. Whether that worked is
 * remembered, so release() clears the attribute only then, and a second call does nothing.
 */
#include "tests/support/lib/immutable_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace orvane_test {
namespace {

bool set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags are read first and written back with one bit changed, which keeps the file's other
    // attributes.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

ImmutableFile::ImmutableFile(std::filesystem::path path) : path_(std::move(path)) {
  held_ = set_immutable(path_, true);
}

void ImmutableFile::release() {
  if (held_) set_immutable(path_, false);
  held_ = false;
}

}  // namespace orvane_test
