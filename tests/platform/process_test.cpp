#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/support/child.h"
#include "tests/platform/support/scratch_dir.h"
#include "tests/platform/support/this_system.h"
#include "tests/support/lib/eventually.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ExitStatus;
using Outcome = platform::PipeReader::Outcome;

ExitStatus exited(int code) { return {code, std::nullopt}; }

// The exit status once the child has ended, waiting at most `limit`.
std::optional<ExitStatus> status_within(ChildProcess& child,
                                        std::chrono::milliseconds limit = orvane_test::kEventLimit) {
  auto status = child.wait_for(limit);
  return status ? *status : std::nullopt;
}

bool ends_within(std::uint32_t pid, std::chrono::milliseconds limit = orvane_test::kEventLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

TEST(ChildProcessTest, ArgumentsEnvironmentAndFolderReachTheChildAsGiven) {
  ScratchDir dir;
  // Every argument must come back whole: the Windows command line is one string that the child splits again.
  const std::vector<std::string> arguments = {
      "plain",
      "two words",
      "",
      "tab\there",
      "quote\"inside",
      "\"quoted\"",
      "trailing backslash\\",
      "trailing backslashes\\\\",
      "backslashes \\\\\" before a quote",
      "C:\\Program Files\\Orvane\\",
      "\\\\server\\share",
      "line\nfeed",
      "юникод ✓ 𝄞",
      "%PATH% $HOME `x` & | < > ^",
  };
  std::vector<std::string> request = {"report", "ORVANE_CHILD_VALUE"};
  request.insert(request.end(), arguments.begin(), arguments.end());
  const std::string value = "значение with \"quotes\" and = sign";
  auto child = start_child(request, dir.path(), {{"ORVANE_CHILD_VALUE", value}});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  auto out = child->take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(child->take_stdout().has_value()) << "each pipe is handed out once";

  const auto lines = read_all_lines(*out);
  ASSERT_EQ(lines.size(), arguments.size() + 2);
  ASSERT_TRUE(lines[0].starts_with("cwd ") && lines[0].ends_with("\n"));
  EXPECT_TRUE(std::filesystem::equivalent(utf8_path(unhex(lines[0].substr(4, lines[0].size() - 5))), dir.path()))
      << lines[0];
  EXPECT_EQ(lines[1], "env " + hex(value) + "\n");
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    EXPECT_EQ(lines[index + 2], "arg " + hex(arguments[index]) + "\n") << "argument " << index;
  }
  EXPECT_EQ(status_within(*child), exited(0));
}

TEST(ChildProcessTest, RequestedVariablesReplaceInheritedOnesAndTheRestIsInherited) {
  set_environment("ORVANE_INHERITED", "from the parent");
  set_environment("ORVANE_REPLACED", "old");
  for (const auto& [name, expected] : std::vector<std::pair<std::string, std::string>>{
           {"ORVANE_INHERITED", "from the parent"}, {"ORVANE_REPLACED", "new"}}) {
    SCOPED_TRACE(name);
    auto child = start_child({"report", name}, {}, {{"ORVANE_REPLACED", "new"}});
    ASSERT_TRUE(child.has_value()) << start_failure(child.error());
    const auto lines = read_all_lines(*child->take_stdout());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "env " + hex(expected) + "\n");
  }
}

TEST(ChildProcessTest, StandardInputIsTheNullDevice) {
  // Reading standard input ends at once on the null device; on an inherited console or pipe it would wait.
  auto child = start_child({"stdin"});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  EXPECT_EQ(read_all_lines(*child->take_stdout()), std::vector<std::string>{"stdin 0\n"});
  EXPECT_EQ(status_within(*child), exited(0));
}

TEST(ChildProcessTest, BothPipesAreSplitIntoLinesAndTheExitCodeIsKept) {
  auto child = start_child({"write", "out", hex("one\r\n\ntw"), "err", hex("first error\n"), "out",
                            hex("o\nthree without feed"), "err", hex("last error")});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  EXPECT_EQ(read_all_lines(*out), (std::vector<std::string>{"one\r\n", "\n", "two\n", "three without feed"}));
  EXPECT_EQ(read_all_lines(*err), (std::vector<std::string>{"first error\n", "last error"}));
  EXPECT_EQ(status_within(*child), exited(0));

  auto failing = start_child({"exit", "3"});
  ASSERT_TRUE(failing.has_value()) << start_failure(failing.error());
  EXPECT_EQ(status_within(*failing), exited(3));
  EXPECT_EQ(failing->try_wait().value(), exited(3)) << "the status stays readable";
}

TEST(ChildProcessTest, OutputLargerThanThePipeArrivesWholeAndLongLinesInPieces) {
  auto child = start_child({"lines", "30000"});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  const auto lines = read_all_lines(*child->take_stdout());
  ASSERT_EQ(lines.size(), 30000u);
  EXPECT_EQ(lines.front(), "line 1\n");
  EXPECT_EQ(lines.back(), "line 30000\n");
  EXPECT_EQ(status_within(*child), exited(0));

  auto writer = start_child({"long-line", std::to_string(platform::PipeReader::kMaxLine + 10)});
  ASSERT_TRUE(writer.has_value()) << start_failure(writer.error());
  EXPECT_EQ(read_all_lines(*writer->take_stdout()),
            (std::vector<std::string>{std::string(platform::PipeReader::kMaxLine, 'x'), "xxxxxxxxxx\n"}));
}

TEST(ChildProcessTest, StartFailuresAreErrors) {
  ScratchDir dir;
  const auto text_file = dir / "notes.txt";
  { std::ofstream(text_file) << "not a program\n"; }
  EXPECT_FALSE(ChildProcess::spawn({dir / "missing", {}, dir.path(), {}}).has_value());
  EXPECT_FALSE(ChildProcess::spawn({text_file, {}, dir.path(), {}}).has_value()) << "not a program";
  EXPECT_FALSE(start_child({"exit", "0"}, dir / "nowhere").has_value()) << "working folder absent";
}

// A child under a memory ceiling is refused the step that would take it beyond (16 MiB at a time, each page
// written; the program's own start-up takes far less than a step), and a ceiling above what it asks for takes
// nothing from it.
TEST(ChildProcessTest, AChildUnderAMemoryCeilingIsRefusedMemoryBeyondIt) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  struct Case {
    std::uint64_t ceiling_mib;
    std::string last_line;
    ExitStatus status;
  };
  const std::vector<Case> cases = {
      {128, "refused after 112", exited(3)},
      {1024, "done", exited(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ceiling_mib);
    // Wine keeps a job's process memory limit without applying it.
    if (wine_version() && c.status == exited(3)) continue;
    auto child = ChildProcess::spawn(
        {.executable = memory_child_program(), .arguments = {"16", "256"}, .memory_ceiling = c.ceiling_mib * kMiB});
    ASSERT_TRUE(child.has_value()) << start_failure(child.error());
    const auto lines = read_all_lines(child->take_stdout());
    ASSERT_FALSE(lines.empty());
    // The C runtime of Windows writes its standard output in text mode, each line feed after a carriage return.
    EXPECT_EQ(lines.back().substr(0, lines.back().find_first_of("\r\n")), c.last_line);
    EXPECT_EQ(status_within(*child), c.status);
  }
}

TEST(ChildProcessTest, AStopRequestEndsTheReadOfAQuietPipeQuickly) {
  auto child = start_child({"sleep"});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  auto out = child->take_stdout();
  ASSERT_TRUE(wait_for_line(*out, "ready"));
  std::stop_source stop;
  std::jthread stopper([&stop] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  std::string line;
  std::error_code error;
  EXPECT_EQ(out->read_line(line, stop.get_token(), error), Outcome::End);
  EXPECT_EQ(child->try_wait().value(), std::nullopt) << "the read ended with the child, not with the stop";
}

TEST(ChildProcessTest, SoftStopEndsAChildThatHonoursItAndReachesOneThatIgnoresIt) {
  auto polite = start_child({"wait-for-stop"});
  auto stubborn = start_child({"ignore-stop"});
  ASSERT_TRUE(polite.has_value()) << start_failure(polite.error());
  ASSERT_TRUE(stubborn.has_value()) << start_failure(stubborn.error());
  auto polite_out = polite->take_stdout();
  auto stubborn_out = stubborn->take_stdout();
  ASSERT_TRUE(wait_for_line(*polite_out, "ready"));
  ASSERT_TRUE(wait_for_line(*stubborn_out, "ready"));
  EXPECT_EQ(polite->try_wait().value(), std::nullopt);

  const auto sent = polite->soft_stop();
  if (!sent && wine_version()) {
    // Measured on Wine 8.0: AttachConsole(child) succeeds, then the event fails with ERROR_INVALID_HANDLE.
    GTEST_SKIP() << "Wine " << *wine_version()
                 << " does not deliver GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) to a child's console";
  }
  ASSERT_TRUE(sent.has_value()) << sent.error().message();
  EXPECT_TRUE(wait_for_line(*polite_out, "stopped"));
  EXPECT_EQ(status_within(*polite), exited(0));

  ASSERT_TRUE(stubborn->soft_stop().has_value());
  EXPECT_TRUE(wait_for_line(*stubborn_out, "ignored"));
  EXPECT_EQ(stubborn->try_wait().value(), std::nullopt) << "the request alone ends nothing";
}

TEST(ChildProcessTest, KillEndsARunningChildAndAnEndedOneCannotBeStopped) {
  auto child = start_child({"ignore-stop"});
  ASSERT_TRUE(child.has_value()) << start_failure(child.error());
  auto out = child->take_stdout();
  ASSERT_TRUE(wait_for_line(*out, "ready"));
  ASSERT_TRUE(child->kill().has_value());
  EXPECT_EQ(status_within(*child), killed_status());
  EXPECT_EQ(read_all_lines(*out), std::vector<std::string>{}) << "the pipe ends with the child";

  EXPECT_TRUE(child->kill().has_value()) << "killing an ended child is no error";
  EXPECT_FALSE(child->soft_stop().has_value()) << "an ended child cannot be asked to stop";
}

TEST(ChildProcessTest, DroppingTheHandleKillsTheChildUnlessSwitchedOff) {
  std::optional<platform::PipeReader> killed_out;
  std::uint32_t killed_pid = 0;
  {
    auto child = start_child({"sleep"});
    ASSERT_TRUE(child.has_value()) << start_failure(child.error());
    killed_pid = child->pid();
    killed_out = child->take_stdout();
    ASSERT_TRUE(wait_for_line(*killed_out, "ready"));
  }
  EXPECT_EQ(read_all_lines(*killed_out), std::vector<std::string>{}) << "the pipe ends with the child";
  EXPECT_TRUE(ends_within(killed_pid));

  ScratchDir dir;
  const auto signal_file = dir / "go";
  auto kept = start_child({"await-file", signal_file.string()});
  ASSERT_TRUE(kept.has_value()) << start_failure(kept.error());
  const std::uint32_t kept_pid = kept->pid();
  kept->set_kill_on_drop(false);
  auto kept_out = kept->take_stdout();
  ASSERT_TRUE(wait_for_line(*kept_out, "ready"));
  { ChildProcess gone = std::move(*kept); }
  // The child sees a file made after its handle went: it is still running.
  { std::ofstream(signal_file) << "go"; }
  EXPECT_TRUE(wait_for_line(*kept_out, "seen"));
  end_process(kept_pid);
  EXPECT_TRUE(ends_within(kept_pid));
}

TEST(ChildProcessTest, NoChildOutlivesAKilledParent) {
  auto parent = start_child({"parent", "2"});
  ASSERT_TRUE(parent.has_value()) << start_failure(parent.error());
  auto out = parent->take_stdout();
  std::vector<std::uint32_t> children;
  bool contained = true;
  for (const auto& line : read_lines(*out, 2)) {
    std::istringstream fields(line);
    std::uint32_t pid = 0;
    std::string containment;
    fields >> pid >> containment;
    children.push_back(pid);
    contained = contained && containment == "contained";
  }
  ASSERT_EQ(children.size(), 2u);
  for (const auto pid : children) EXPECT_TRUE(process_alive(pid));

  ASSERT_TRUE(parent->kill().has_value());
  EXPECT_TRUE(status_within(*parent).has_value());
  for (const auto pid : children) {
    EXPECT_TRUE(ends_within(pid)) << "child " << pid << " outlived its parent";
    end_process(pid);
  }
  EXPECT_TRUE(contained) << "a child of the parent was not tied to its lifetime";
}

}  // namespace
}  // namespace platform_test
