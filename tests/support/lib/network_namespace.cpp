/*
 * Splits a test between two processes: the outer one starts its own executable again under
 * unshare, filtered to the current test, and the inner one sets up its network and goes on to the
 * body. An environment variable with the hosts file's path tells the two apart. The outer process
 * waits for the child and turns its exit code and captured output into its own result, so the
 * temporary folder outlives the child's use of it.
 */
#include "tests/support/lib/network_namespace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

extern char** environ;

namespace orvane_test {
namespace {

// Set for the child: the hosts file it mounts.
constexpr const char* kHostsVariable = "ORVANE_TEST_NAMESPACE_HOSTS";

// Runs the program with standard output and error in `output`; the exit code, or nullopt when it could not start
// or ended by a signal.
std::optional<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& output,
                       char** environment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added: standard output must be the file before
  // standard error is made a copy of it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return std::nullopt;
  int status = 0;
  // Without the retry, a wait cut short by a signal would leave `status` at 0, which reads as a
  // normal exit with code 0.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

std::vector<std::string> unshare_command() {
  std::vector<std::string> command = {"unshare", "--net", "--mount"};
  // Mapped to root in a user namespace, an ordinary user may create the other two and change the
  // interface and mounts inside them.
  if (geteuid() != 0) command.push_back("--map-root-user");
  command.push_back("--");
  return command;
}

void enter(const std::filesystem::path& hosts) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  // close() may overwrite errno, so the ioctl's error is kept for the message.
  const int error = errno;
  close(fd);
  ASSERT_TRUE(up) << "loopback interface: " << std::strerror(error);
  // unshare makes the new mount namespace private, so this mount is seen by this process and its children only.
  ASSERT_EQ(mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
}

void run_outside(const HostsLines& hosts) {
  TempDir dir;
  // The same unshare options around `true` show whether namespaces work here. A nullopt, as when
  // unshare is not installed, also differs from 0 and skips the test.
  const auto probe = run(
      [] {
        auto command = unshare_command();
        command.push_back("true");
        return command;
      }(),
      dir / "probe.txt", environ);
  if (probe != 0) {
    GTEST_SKIP() << "network namespaces are not available here: " << read_text(dir / "probe.txt").value_or("");
  }

  std::string lines = "127.0.0.1 localhost\n::1 localhost\n";
  for (const auto& [address, name] : hosts) lines += address + " " + name + "\n";
  write_text(dir / "hosts", lines);

  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> command = unshare_command();
  // The link is resolved here because in the child /proc/self would be unshare itself.
  command.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  command.push_back(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name());
  std::vector<std::string> variables = {std::string(kHostsVariable) + "=" + (dir / "hosts").string()};
  std::vector<char*> environment;
  for (char** variable = environ; *variable; ++variable) environment.push_back(*variable);
  // These pointers borrow from `variables`, which must stay unchanged until the child has started.
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);

  const auto code = run(command, dir / "output.txt", environment.data());
  const std::string output = read_text(dir / "output.txt").value_or("");
  // A skipped test also exits with 0, so this comes before the checks for a pass.
  if (code == 0 && output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << output;
  EXPECT_EQ(code, 0) << "the test inside its network namespace:\n" << output;
  // A filter that matches no test can exit with 0 too; this line proves that the test ran.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

}  // namespace

bool in_network_namespace(const HostsLines& hosts) {
  if (const char* file = std::getenv(kHostsVariable)) {
    enter(file);
    // A failed assertion only leaves enter(), so the result is checked here to keep the body from
    // running in a half-made namespace.
    return !::testing::Test::HasFatalFailure();
  }
  run_outside(hosts);
  return false;
}

}  // namespace orvane_test
