#include "core/connection/core_process.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <numeric>

#include "tests/core/connection/core_fixture.h"
#include "tests/support/lib/eventually.h"

namespace {

using namespace std::chrono_literals;
using orvane_test::ScopedEnvironment;
using vpn_core::LogLevel;
using vpn_core::LogLine;

// Adds only a suite name of its own; the log with its receiver, the directory, the executable path
// and the port come from the base fixture.
class CoreProcessTest : public orvane_test::CoreFixture {};

// The returned predicate owns its text, moved into the closure, so it stays usable after the
// argument is gone.
auto text_is(std::string text) {
  return [text = std::move(text)](const LogLine& line) { return line.text == text; };
}
auto text_contains(std::string part) {
  return [part = std::move(part)](const LogLine& line) { return line.text.find(part) != std::string::npos; };
}

TEST_F(CoreProcessTest, BecomesReadyOnItsSocksPort) {
  // Taken before the start, so the time compared with the limit covers the launch as well as the
  // wait.
  auto started = std::chrono::steady_clock::now();
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  EXPECT_EQ(core->name(), "xray");
  ASSERT_TRUE(vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port}).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, vpn_core::kCorePortLimit);
  // There are two layers here: value() unwraps the poll itself, and the empty optional inside it
  // means that the core has not exited.
  EXPECT_EQ(vpn_core::poll_core_exit(*core).value(), std::nullopt);
}

TEST_F(CoreProcessTest, WaitsForACoreThatListensLate) {
  ScopedEnvironment delay("FAKE_CORE_LISTEN_DELAY_MS", "1000");
  auto started = std::chrono::steady_clock::now();
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  ASSERT_TRUE(vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port}).has_value());
  // The measurement began before the launch, so the whole delay of 1000 ms lies inside it. There
  // is no upper bound, since a slow start may add to the time.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
}

TEST_F(CoreProcessTest, GivesUpOnAPortThatNeverOpensAfterEightSeconds) {
  ScopedEnvironment never("FAKE_CORE_NEVER_LISTEN", "1");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  // Taken after the start this time, so the eight seconds belong to the wait alone.
  auto started = std::chrono::steady_clock::now();
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port});
  auto waited = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(ready.has_value());
  // The process is still running, so the error is not ProcessDied.
  EXPECT_EQ(ready.error().kind(), vpn_core::CoreErrorKind::Platform);
  EXPECT_EQ(ready.error().message(), "«xray» не начал принимать соединения на порту " + std::to_string(socks_port) +
                                         " за 8 с — подробности в журнале");
  EXPECT_GE(waited, 8s);
  // Deliberately wide: it shows that the wait ends, yet leaves room for a loaded machine.
  EXPECT_LT(waited, 10 * vpn_core::kCorePortLimit);
}

// On a manual clock: every pause of the wait is recorded and then let pass at once.
TEST_F(CoreProcessTest, ThePortIsTriedOftenAtFirstThenTwentyTimesASecondUntilTheLimit) {
  ScopedEnvironment never("FAKE_CORE_NEVER_LISTEN", "1");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  vpn_core::ManualClock clock;
  // The wait blocks on the manual clock, so it needs a thread of its own while this one moves the
  // time. It uses core and clock by reference; the future is declared after both, so it is
  // destroyed first, and its destructor waits for the task to finish.
  auto waited = std::async(std::launch::async,
                           [&] { return vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port}, clock); });
  std::vector<vpn_core::Clock::Duration> pauses;
  // Measured in real time, because the manual clock stands still unless this loop advances it and
  // could not end a loop that is stuck.
  const auto real_limit = std::chrono::steady_clock::now() + orvane_test::kEventLimit;
  while (waited.wait_for(0s) != std::future_status::ready && std::chrono::steady_clock::now() < real_limit) {
    // Sleeps are counted from the first one, hence one more than the pauses recorded so far. A
    // timeout here is no failure: after its last try the wait begins no new sleep, so the loop has
    // to look at the future again.
    if (!clock.wait_for_sleeps_begun(pauses.size() + 1, 100ms)) continue;
    // Has to be read before the advance. No time has passed since the sleep began, so the distance
    // to its deadline is the whole pause.
    const auto pause = *clock.next_deadline() - clock.now();
    pauses.push_back(pause);
    clock.advance(pause);
  }
  // Checked before get(), which would block on an unfinished wait.
  ASSERT_EQ(waited.wait_for(0s), std::future_status::ready) << "still waiting after " << pauses.size() << " pauses";
  auto ready = waited.get();
  ASSERT_FALSE(ready.has_value());
  EXPECT_EQ(ready.error().message(), "«xray» не начал принимать соединения на порту " + std::to_string(socks_port) +
                                         " за 8 с — подробности в журнале");

  ASSERT_FALSE(pauses.empty());
  EXPECT_EQ(pauses.front(), 5ms);
  EXPECT_EQ(pauses.back(), 50ms);
  EXPECT_TRUE(std::is_sorted(pauses.begin(), pauses.end())) << "the pauses only grow";
  const auto total = std::accumulate(pauses.begin(), pauses.end(), vpn_core::Clock::Duration{});
  // Together the two bounds pin down the moment of giving up. With a limit of 8 s, pauses that add
  // up to 7.98 s still allow another one; 50 ms more makes 8.03 s, and both checks hold.
  EXPECT_GE(total, vpn_core::kCorePortLimit);
  EXPECT_LT(total - pauses.back(), vpn_core::kCorePortLimit) << "given up at the first try past the limit";
}

// The wait watches the process as well as the port, so a death comes back as ProcessDied with the
// exit code and the hint, not as a port that never opened.
TEST_F(CoreProcessTest, DeathBeforeReadinessIsExplained) {
  ScopedEnvironment line("FAKE_CORE_FAIL_LINE",
                         "Failed to start: main > app/proxyman/inbound > listen tcp 127.0.0.1:1: bind: address already "
                         "in use");
  ScopedEnvironment code("FAKE_CORE_FAIL_CODE", "23");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port});
  ASSERT_FALSE(ready.has_value());
  const auto* died = ready.error().get_if<vpn_core::errors::ProcessDied>();
  ASSERT_NE(died, nullptr) << ready.error().diagnostic();
  EXPECT_EQ(died->name, "xray");
  EXPECT_EQ(died->details,
            "код выхода 23: порт уже занят другой программой (app/proxyman/inbound > listen tcp 127.0.0.1:1: bind: "
            "address already in use)");
  // Asking again gives the same text, so the first explanation must not use up the exit code or
  // the tail.
  EXPECT_EQ(vpn_core::diagnose_core_failure(*core), died->details);
}

TEST_F(CoreProcessTest, ATakenPortKillsTheCoreWithThePortHint) {
  auto core = start_xray(log);  // picks the ports
  ASSERT_TRUE(core.has_value());
  // The first core must hold its ports before the second tries them, or it would be open which of
  // the two fails.
  ASSERT_TRUE(vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port}).has_value());
  // A second core on the same document finds its ports taken by the first.
  auto second =
      vpn_core::spawn_core("xray", xray_exe, {"run", "-c", (dir / "configs" / "xray.json").string()}, dir.path(), log);
  ASSERT_TRUE(second.has_value());
  // Waits by delay and not by port: the first core already answers on socks_port, so a port check
  // could succeed without the second one listening at all.
  auto died = vpn_core::wait_for_core_port(*second, vpn_core::ReadyDelay{orvane_test::kEventLimit});
  // A POSIX exit status keeps only the low eight bits, so -1 arrives as 255.
  ASSERT_FALSE(died.has_value());
  // As Xray ends when the start of its features fails: with -1.
  EXPECT_NE(died.error().message().find("код выхода 255: порт уже занят другой программой"), std::string::npos)
      << died.error().message();
}

TEST_F(CoreProcessTest, DelayReadinessFailsOnlyForACoreThatDiesWithinTheDelay) {
  {
    // Limited to this block, so that the second half starts its core with a value of its own.
    ScopedEnvironment die("FAKE_CORE_DIE_AFTER_MS", "1000");
    auto core = start_singbox(log);
    ASSERT_TRUE(core.has_value());
    // A loaded machine may take a while to start the stand-in, and its timer runs from its own start: the watch
    // lasts until the death is seen.
    auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyDelay{orvane_test::kEventLimit});
    ASSERT_FALSE(ready.has_value());
    EXPECT_EQ(ready.error().kind(), vpn_core::CoreErrorKind::ProcessDied);
    EXPECT_EQ(ready.error().message(),
              "процесс «sing-box» неожиданно завершился: код выхода 2: panic: the stand-in core was told to die");
  }
  {
    // Lives far beyond the delay, so that only the delay ends the wait.
    ScopedEnvironment die("FAKE_CORE_DIE_AFTER_MS", std::to_string(orvane_test::kEventLimit.count()));
    auto core = start_singbox(log);
    ASSERT_TRUE(core.has_value());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(vpn_core::wait_for_core_port(*core, vpn_core::ReadyDelay{1500ms}).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);
  }
}

TEST_F(CoreProcessTest, AMissingExecutableOrADirectoryIsNotFound) {
  // The second path names a directory, so a check that merely finds something at the path would
  // not be enough.
  for (const auto& path : {dir / "bin" / "nothing", dir / "bin"}) {
    auto core = vpn_core::spawn_core("xray", path, {"run", "-c", "x.json"}, dir.path(), log);
    ASSERT_FALSE(core.has_value());
    const auto* missing = core.error().get_if<vpn_core::errors::BinaryNotFound>();
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->name, "xray");
    EXPECT_EQ(missing->path, path);
  }
}

TEST_F(CoreProcessTest, OutputLinesAreCleanedClassifiedAndKept) {
  // Three of these lines must leave no trace: the empty one, the one with only blanks, and the one
  // with only escape sequences.
  orvane_test::write_text(dir / "out.bin",
                          "\x1b[36mINFO\x1b[0m[0000] coloured\n"
                          "\n"
                          "   \r\n"
                          "\x1b[0m\x1b[2K\n"
                          "bad \xff byte\r\n"
                          "2025/01/02 10:00:00 [Warning] a warning\n");
  orvane_test::write_text(dir / "err.bin", "2025/01/02 10:00:00 [Error] on standard error\n");
  ScopedEnvironment out("FAKE_CORE_STDOUT_FILE", (dir / "out.bin").string());
  ScopedEnvironment err("FAKE_CORE_STDERR_FILE", (dir / "err.bin").string());
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  std::vector<LogLine> lines;
  bool seen_started = false;
  bool seen_error = false;
  // Standard output and standard error are separate streams with no fixed order between them. The
  // flags therefore remember what has been seen, and receiving goes on until both lines have come,
  // whichever is last.
  auto more = receive_until(log_receiver, [&](const LogLine& line) {
    seen_started = seen_started || text_contains("core: Xray started")(line);
    seen_error = seen_error || text_contains("on standard error")(line);
    return seen_started && seen_error;
  });
  ASSERT_TRUE(seen_started && seen_error);
  for (const auto& line : more) {
    EXPECT_EQ(line.source, "xray");
    // Cleaning a line a second time must change nothing. An empty optional also differs from any
    // text, so a blank line that slipped through would fail here as well.
    EXPECT_FALSE(vpn_core::clean_core_line(line.text) != line.text) << "kept as cleaned: " << line.text;
    EXPECT_GT(line.timestamp_ms, 0u);
  }
  // Gives end() when nothing matches, so an assertion on the same text comes before each
  // dereference below.
  auto find = [&](const std::string& text) { return std::find_if(more.begin(), more.end(), text_is(text)); };
  ASSERT_NE(find("INFO[0000] coloured"), more.end());
  EXPECT_EQ(find("INFO[0000] coloured")->level, LogLevel::Info);
  ASSERT_NE(find("bad \xEF\xBF\xBD byte"), more.end());
  ASSERT_NE(find("2025/01/02 10:00:00 [Warning] a warning"), more.end());
  EXPECT_EQ(find("2025/01/02 10:00:00 [Warning] a warning")->level, LogLevel::Warning);
  ASSERT_NE(find("2025/01/02 10:00:00 [Error] on standard error"), more.end());
  EXPECT_EQ(find("2025/01/02 10:00:00 [Error] on standard error")->level, LogLevel::Error);
  EXPECT_EQ(std::count_if(more.begin(), more.end(), [](const LogLine& l) { return l.text.empty(); }), 0);

  auto tail = core->tail().lines();
  // Equal sizes can be expected only while the output stays within the tail's forty lines; a
  // longer sample would push the oldest ones out.
  ASSERT_EQ(tail.size(), more.size()) << "the tail keeps exactly what the log received";
  for (std::size_t index = 0; index < tail.size(); ++index) {
    // Compared by membership and not by position, so the check does not depend on how the two
    // streams interleave.
    EXPECT_NE(std::find_if(more.begin(), more.end(), text_is(tail[index])), more.end()) << tail[index];
  }
}

TEST_F(CoreProcessTest, TheTailHoldsTheFortyNewestLines) {
  std::string many;
  for (int index = 1; index <= 60; ++index) many += "[Info] line " + std::to_string(index) + "\n";
  orvane_test::write_text(dir / "out.bin", many);
  ScopedEnvironment out("FAKE_CORE_STDOUT_FILE", (dir / "out.bin").string());
  ScopedEnvironment fail("FAKE_CORE_FAIL_LINE", "Failed to start: the end");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port});
  ASSERT_FALSE(ready.has_value());
  EXPECT_EQ(ready.error().message(), "процесс «xray» неожиданно завершился: код выхода 1: Failed to start: the end");
  // No polling is needed here: the message just checked quotes the last line, so that line had
  // already reached the tail.
  auto tail = core->tail().lines();
  ASSERT_EQ(tail.size(), vpn_core::kCoreTailLines);
  EXPECT_EQ(tail.back(), "Failed to start: the end");
  EXPECT_EQ(tail.front(), "[Info] line 22");
}

TEST_F(CoreProcessTest, AnExitedCoreWithoutATellingLineIsExplainedByItsCode) {
  ScopedEnvironment fail("FAKE_CORE_FAIL_LINE", "[Info] nothing to see");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  // The inner has_value() tells an exit from a wait that ran out of time.
  ASSERT_TRUE(core->child().wait_for(orvane_test::kEventLimit).value().has_value());
  // The explanation is judged on the whole output, so wait until the readers have handed out its last line.
  ASSERT_TRUE(orvane_test::eventually([&] {
    // A copy of the lines, so that empty() and back() are judged on the same state even if another
    // line arrives in between.
    const auto lines = core->tail().lines();
    return !lines.empty() && lines.back() == "[Info] nothing to see";
  })) << "the core's last line never reached its tail";
  EXPECT_EQ(vpn_core::diagnose_core_failure(*core), "код выхода 1. Подробности — в журнале");
}

TEST_F(CoreProcessTest, DroppingACoreKillsIt) {
  // Declared outside the block because it is needed after the core is gone, but filled while the
  // process still runs. A bare pid would not do, as the system may give it to a new process.
  std::optional<orvane_test::ProcessIdentity> process;
  {
    auto core = ready_xray(log);
    process = orvane_test::identify_process(core.child().pid());
    ASSERT_TRUE(process.has_value());
  }
  // Polled, so that the process may take a moment to disappear after the core is dropped.
  EXPECT_TRUE(orvane_test::eventually([&] { return !orvane_test::process_alive(*process); }))
      << "the dropped core lives on";
}

}  // namespace
