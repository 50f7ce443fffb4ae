#include "tests/support/lib/scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/lib/test_paths.h"

namespace orvane_test {

ScopedEnvironment::ScopedEnvironment(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  if (value) {
    setenv(name_.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  if (previous_) {
    setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

std::filesystem::path fake_core_binary() { return support_bin_dir() / "fake_core"; }

void install_fake_core(const std::filesystem::path& target) {
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_symlink(fake_core_binary(), target);
}

bool process_alive(std::uint32_t pid) {
  // Read with plain read(2): the file of a process that ends meanwhile fails with ESRCH, which libstdc++'s file
  // streams turn into an exception.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string content;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  if (got < 0) return false;
  auto close_paren = content.rfind(')');
  return close_paren != std::string::npos && close_paren + 2 < content.size() && content[close_paren + 2] != 'Z';
}

}  // namespace orvane_test
