#include "tests/support/lib/scratch.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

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

namespace {

// The fields of /proc/<pid>/stat after the command name, from the state on (the name is in parentheses and may
// itself hold spaces and parentheses); nullopt when there is no such process or it is a zombie.
std::optional<std::vector<std::string>> stat_fields_of_live_process(std::uint32_t pid) {
  // Read with plain read(2): the file of a process that ends meanwhile fails with ESRCH, which libstdc++'s file
  // streams turn into an exception.
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[1024];
  ssize_t got = 0;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  const auto close_paren = content.rfind(')');
  if (got < 0 || close_paren == std::string::npos) return std::nullopt;
  std::istringstream rest(content.substr(close_paren + 1));
  std::vector<std::string> fields{std::istream_iterator<std::string>(rest), std::istream_iterator<std::string>()};
  if (fields.empty() || fields[0] == "Z") return std::nullopt;
  return fields;
}

// The start time is the stat file's 22nd field, the 20th from the state on.
constexpr std::size_t kStartTimeField = 19;

std::optional<std::uint64_t> parse_unsigned(const std::string& text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

bool process_alive(std::uint32_t pid) { return stat_fields_of_live_process(pid).has_value(); }

std::optional<ProcessIdentity> identify_process(std::uint32_t pid) {
  const auto fields = stat_fields_of_live_process(pid);
  if (!fields || fields->size() <= kStartTimeField) return std::nullopt;
  const auto ticks = parse_unsigned((*fields)[kStartTimeField]);
  if (!ticks) return std::nullopt;
  return ProcessIdentity{pid, *ticks};
}

bool process_alive(const ProcessIdentity& process) {
  const auto now = identify_process(process.pid);
  return now && now->start_ticks == process.start_ticks;
}

std::string write_own_identity_command(const std::filesystem::path& file) {
  // $$ is the shell's own id in a subshell too; the rename makes the file appear whole.
  const std::string partial = file.string() + ".partial";
  return "echo \"$$ $(sed 's/.*) //' /proc/$$/stat | cut -d' ' -f20)\" > '" + partial + "' && mv '" + partial + "' '" +
         file.string() + "'";
}

std::optional<ProcessIdentity> identify_in_file(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string pid_text;
  std::string ticks_text;
  if (!(in >> pid_text >> ticks_text)) return std::nullopt;
  const auto pid = parse_unsigned(pid_text);
  const auto ticks = parse_unsigned(ticks_text);
  if (!pid || !ticks || *pid == 0 || *pid > UINT32_MAX) return std::nullopt;
  return ProcessIdentity{static_cast<std::uint32_t>(*pid), *ticks};
}

}  // namespace orvane_test
