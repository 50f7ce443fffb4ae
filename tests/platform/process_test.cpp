#include "platform/process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/lib/eventually.h"
#include "tests/support/lib/helper_failure.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/test_paths.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using orvane_test::TempDir;

// A stop request for pipe reads that comes by itself once `limit` has passed, so that no read waits for ever.
class ReadDeadline {
 public:
  explicit ReadDeadline(std::chrono::milliseconds limit)
      : timer_([this, limit](std::stop_token cancelled) {
          auto deadline = std::chrono::steady_clock::now() + limit;
          while (!cancelled.stop_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
          stop_.request_stop();
        }) {}
  std::stop_token token() const { return stop_.get_token(); }

 private:
  std::stop_source stop_;
  std::jthread timer_;
};

// Reads every line of a pipe until its end (bounded by the reader's own stop after `limit`).
std::vector<std::string> read_all_lines(platform::PipeReader& reader, std::chrono::milliseconds limit = 10s) {
  const ReadDeadline deadline(limit);
  std::vector<std::string> lines;
  std::string line;
  std::error_code error;
  while (reader.read_line(line, deadline.token(), error) == platform::PipeReader::Outcome::Line) {
    lines.push_back(line);
  }
  return lines;
}

// Reads lines until one contains `part`: the stand-in prints "started" once its signal handling is in place.
bool wait_for_line(platform::PipeReader& reader, const std::string& part) {
  const ReadDeadline deadline(20s);
  std::string line;
  std::error_code error;
  while (reader.read_line(line, deadline.token(), error) == platform::PipeReader::Outcome::Line) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::install_fake_core(dir.path() / "xray");
    orvane_test::install_fake_core(dir.path() / "sing-box");
    orvane_test::write_text(document, R"({"inbounds": []})");
  }

  platform::ChildProcess start(const std::string& name, std::vector<std::pair<std::string, std::string>> env = {}) {
    auto child = platform::ChildProcess::spawn({dir.path() / name, {"run", "-c", document.string()}, dir.path(), env});
    if (!child) orvane_test::helper_failed("cannot start " + name + ": " + child.error().message());
    return std::move(*child);
  }

  TempDir dir;
  std::filesystem::path document = dir.path() / "core.json";
};

TEST_F(ProcessTest, RunsWithArgumentsAndEnvironmentAndPipesTheOutput) {
  auto child = platform::ChildProcess::spawn(
      {dir.path() / "xray", {"version"}, dir.path(), {{"FAKE_CORE_VERSION_LINE", "Xray 9.9.9 with \"quotes\" $HOME"}}});
  ASSERT_TRUE(child.has_value());
  auto out = child->take_stdout();
  ASSERT_TRUE(out.has_value());
  EXPECT_FALSE(child->take_stdout().has_value()) << "each pipe is handed out once";
  auto lines = read_all_lines(*out);
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Xray 9.9.9 with \"quotes\" $HOME\n");
  auto status = child->wait_for(5s);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ(**status, (platform::ExitStatus{0, std::nullopt}));
}

TEST_F(ProcessTest, StandardInputIsTheNullDevice) {
  // cat ends at once on the null device; on an inherited terminal or pipe it would wait.
  auto child = platform::ChildProcess::spawn({"/bin/cat", {}, dir.path(), {}});
  ASSERT_TRUE(child.has_value());
  auto status = child->wait_for(5s);
  ASSERT_TRUE(status.has_value() && status->has_value());
  EXPECT_EQ((*status)->code, 0);
}

TEST_F(ProcessTest, StartFailuresAreErrors) {
  EXPECT_FALSE(platform::ChildProcess::spawn({dir.path() / "missing", {}, dir.path(), {}}).has_value());
  EXPECT_FALSE(platform::ChildProcess::spawn({document, {}, dir.path(), {}}).has_value()) << "not executable";
  EXPECT_FALSE(
      platform::ChildProcess::spawn({dir.path() / "xray", {"version"}, dir.path() / "nowhere", {}}).has_value());
}

TEST_F(ProcessTest, LinesAreSplitAtLineFeedsAndTheLastLineNeedsNone) {
  orvane_test::write_text(dir.path() / "out.bin", "one\r\n\ntwo\nthree without feed");
  auto child =
      start("xray", {{"FAKE_CORE_FAIL_LINE", ""}, {"FAKE_CORE_STDOUT_FILE", (dir.path() / "out.bin").string()}});
  auto out = child.take_stdout();
  auto lines = read_all_lines(*out);
  ASSERT_GE(lines.size(), 7u);
  // Two start-up lines, the config line, then the file's bytes; the fail line then comes after a line feed.
  EXPECT_EQ(lines[3], "one\r\n");
  EXPECT_EQ(lines[4], "\n");
  EXPECT_EQ(lines[5], "two\n");
  EXPECT_EQ(lines[6], "three without feed\n") << "the empty fail line ends the unterminated one";
}

TEST_F(ProcessTest, AStopRequestEndsAReadOfAQuietPipeQuickly) {
  auto child = start("xray", {{"FAKE_CORE_NEVER_LISTEN", "1"}});
  auto err = child.take_stderr();
  std::stop_source stop;
  std::string line;
  std::error_code error;
  auto begin = std::chrono::steady_clock::now();
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  EXPECT_EQ(err->read_line(line, stop.get_token(), error), platform::PipeReader::Outcome::End);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

TEST_F(ProcessTest, SoftStopEndsTheCoreAndKillEndsOneThatIgnoresIt) {
  auto polite = start("xray");
  auto stubborn = start("sing-box", {{"FAKE_CORE_IGNORE_SOFT_STOP", "1"}});
  auto polite_out = polite.take_stdout();
  auto stubborn_err = stubborn.take_stderr();
  ASSERT_TRUE(wait_for_line(*polite_out, "core: Xray started"));
  ASSERT_TRUE(wait_for_line(*stubborn_err, "core: sing-box started"));
  EXPECT_EQ(polite.try_wait().value(), std::nullopt);

  ASSERT_TRUE(polite.soft_stop().has_value());
  auto polite_status = polite.wait_for(5s);
  ASSERT_TRUE(polite_status.has_value() && polite_status->has_value());
  EXPECT_EQ((*polite_status)->code, 0);

  ASSERT_TRUE(stubborn.soft_stop().has_value());
  EXPECT_EQ(stubborn.wait_for(500ms).value(), std::nullopt);
  ASSERT_TRUE(stubborn.kill().has_value());
  auto stubborn_status = stubborn.wait_for(5s);
  ASSERT_TRUE(stubborn_status.has_value() && stubborn_status->has_value());
  EXPECT_EQ((*stubborn_status)->signal, SIGKILL);

  EXPECT_TRUE(stubborn.kill().has_value()) << "killing an ended child is no error";
  EXPECT_FALSE(stubborn.soft_stop().has_value()) << "an ended child cannot be asked to stop";
}

TEST_F(ProcessTest, DroppingTheHandleKillsTheChildUnlessSwitchedOff) {
  std::uint32_t killed_pid = 0;
  {
    auto child = start("xray");
    killed_pid = child.pid();
  }
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (orvane_test::process_alive(killed_pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(orvane_test::process_alive(killed_pid));

  auto kept = start("xray");
  std::uint32_t kept_pid = kept.pid();
  kept.set_kill_on_drop(false);
  // The pipes stay open: a core writing into a closed pipe would end by SIGPIPE.
  auto out = kept.take_stdout();
  auto err = kept.take_stderr();
  ASSERT_TRUE(wait_for_line(*out, "core: Xray started"));
  { platform::ChildProcess gone = std::move(kept); }
  // A kill sent on drop would be taken before this later signal: only a live core answers it.
  ASSERT_EQ(::kill(static_cast<pid_t>(kept_pid), SIGTERM), 0);
  EXPECT_TRUE(wait_for_line(*out, "core: Xray stopping on signal")) << "the dropped handle killed the core";
}

TEST_F(ProcessTest, OtherCodesChildrenAreNotReaped) {
  pid_t own = 0;
  char true_path[] = "/bin/true";
  char* argv[] = {true_path, nullptr};
  ASSERT_EQ(posix_spawn(&own, "/bin/true", nullptr, nullptr, argv, environ), 0);
  // Our own child ends (a zombie nobody but us may reap) before the core's end makes the reaper work.
  ASSERT_TRUE(orvane_test::eventually([&] { return !orvane_test::process_alive(static_cast<std::uint32_t>(own)); }));
  auto child = start("xray", {{"FAKE_CORE_DIE_AFTER_MS", "100"}});
  ASSERT_TRUE(child.wait_for(5s).value().has_value());
  int status = 0;
  EXPECT_EQ(waitpid(own, &status, 0), own);
  EXPECT_TRUE(WIFEXITED(status));
}

TEST_F(ProcessTest, NoCoreOutlivesAKilledParent) {
  auto parent = platform::ChildProcess::spawn(
      {orvane_test::support_bin_dir() / "orphan_parent",
       {(dir.path() / "xray").string(), (dir.path() / "sing-box").string(), document.string()},
       dir.path(),
       {}});
  ASSERT_TRUE(parent.has_value());
  auto out = parent->take_stdout();
  std::vector<std::uint32_t> cores;
  std::string line;
  std::error_code error;
  const ReadDeadline read_limit(20s);
  while (cores.size() < 2 && out->read_line(line, read_limit.token(), error) == platform::PipeReader::Outcome::Line) {
    cores.push_back(static_cast<std::uint32_t>(std::stoul(line)));
  }
  ASSERT_EQ(cores.size(), 2u);
  for (auto pid : cores) EXPECT_TRUE(orvane_test::process_alive(pid));

  ASSERT_EQ(::kill(static_cast<pid_t>(parent->pid()), SIGKILL), 0);
  auto any_alive = [&] { return orvane_test::process_alive(cores[0]) || orvane_test::process_alive(cores[1]); };
  EXPECT_TRUE(orvane_test::eventually([&] { return !any_alive(); }));
  EXPECT_FALSE(orvane_test::process_alive(cores[0]));
  EXPECT_FALSE(orvane_test::process_alive(cores[1]));
  for (auto pid : cores) {
    if (orvane_test::process_alive(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
}

}  // namespace
