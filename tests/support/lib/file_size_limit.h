#pragma once
// Limits the size of every file this process writes while the object lives: a write past the limit fails with
// EFBIG part way through the file, as on a full disk (SIGXFSZ is ignored meanwhile). Tests run as root, so
// permissions cannot be used to refuse a write.

#include <sys/resource.h>

#include <csignal>

namespace orvane_test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : previous_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*previous_signal_)(int);
  rlimit saved_{};
};

}  // namespace orvane_test
