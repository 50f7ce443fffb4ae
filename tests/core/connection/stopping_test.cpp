#include "core/connection/stopping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/core/connection/core_fixture.h"
#include "tests/support/lib/eventually.h"

namespace {

using namespace std::chrono_literals;
using orvane_test::ScopedEnvironment;
using vpn_core::ConnectionState;
using vpn_core::LogLevel;
using vpn_core::LogLine;
using vpn_core::StopOutcome;

class StopCoreTest : public orvane_test::CoreFixture {};

TEST_F(StopCoreTest, ACoreThatHasEndedIsAlreadyExited) {
  ScopedEnvironment fail("FAKE_CORE_FAIL_LINE", "Failed to start: gone");
  auto core = start_xray(log);
  ASSERT_TRUE(core.has_value());
  ASSERT_TRUE(core->child().wait_for(orvane_test::kEventLimit).value().has_value());
  EXPECT_EQ(vpn_core::stop_core(std::move(*core), vpn_core::kXrayStopGrace), StopOutcome::AlreadyExited);
}

TEST_F(StopCoreTest, ACoreThatHeedsTheSoftStopEndsGracefully) {
  auto core = ready_xray(log);
  const auto process = orvane_test::identify_process(core.child().pid());
  ASSERT_TRUE(process.has_value());
  EXPECT_EQ(vpn_core::stop_core(std::move(core), vpn_core::kXrayStopGrace), StopOutcome::Graceful);
  EXPECT_FALSE(orvane_test::process_alive(*process));
  auto lines = receive_until(
      log_receiver, [](const LogLine& line) { return line.text.find("stopping on signal") != std::string::npos; });
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().text.find("stopping on signal"), std::string::npos) << "its last words reach the log";
}

TEST_F(StopCoreTest, ACoreThatIgnoresTheSoftStopIsForcedAfterItsGraceTime) {
  ScopedEnvironment stubborn("FAKE_CORE_IGNORE_SOFT_STOP", "1");
  auto core = ready_xray(log);
  const auto process = orvane_test::identify_process(core.child().pid());
  ASSERT_TRUE(process.has_value());
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(vpn_core::stop_core(std::move(core), vpn_core::kXrayStopGrace), StopOutcome::Forced);
  auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, vpn_core::kXrayStopGrace);
  EXPECT_LT(took, 10 * vpn_core::kXrayStopGrace) << "forced at the end of the grace time, not long after";
  EXPECT_FALSE(orvane_test::process_alive(*process));
}

class DisconnectTest : public orvane_test::CoreFixture {
 protected:
  // Puts the cores into the state as a successful connect leaves them.
  void connected_with(std::optional<vpn_core::CoreProcess> xray, std::optional<vpn_core::CoreProcess> singbox) {
    auto state = manager.lock_state();
    state->generation += 1;
    vpn_core::Profile profile;
    profile.name = "server";
    profile.address = "10.0.0.1";
    profile.port = 443;
    state->profile = profile;
    state->socks_port = socks_port;
    state->http_port = http_port;
    state->metrics_port = 10813;
    state->stats_baseline.time = std::chrono::steady_clock::now();
    state->connected_at_ms = 1'700'000'000'000;
    state->check = vpn_core::CheckState::ok(50);
    state->state = ConnectionState::connected();
    state->xray = std::move(xray);
    state->singbox = std::move(singbox);
    state.send_status();
  }

  std::uint64_t generation() { return manager.lock_state()->generation; }

  static std::vector<LogLine> app_lines(const std::vector<LogLine>& lines) {
    std::vector<LogLine> app;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(app),
                 [](const LogLine& l) { return l.source == "app"; });
    return app;
  }

  static std::ptrdiff_t index_of(const std::vector<LogLine>& lines, const std::string& source,
                                 const std::string& part) {
    auto found = std::find_if(lines.begin(), lines.end(), [&](const LogLine& line) {
      return line.source == source && line.text.find(part) != std::string::npos;
    });
    return found == lines.end() ? -1 : found - lines.begin();
  }

  vpn_core::Manager manager{dir.path()};
  vpn_core::LogReceiver manager_log = manager.subscribe_log();
};

TEST_F(DisconnectTest, StopsSingBoxBeforeXrayAndResetsTheConnection) {
  auto xray = ready_xray(manager.log_channel());
  auto singbox = start_singbox(manager.log_channel());
  ASSERT_TRUE(singbox.has_value());
  ASSERT_TRUE(wait_started(manager_log, "sing-box"));
  connected_with(std::move(xray), std::move(*singbox));
  auto before = generation();

  auto status = vpn_core::stop_connection(manager);

  EXPECT_EQ(status.state, ConnectionState::disconnected());
  EXPECT_EQ(status.profile_id, std::nullopt);
  EXPECT_EQ(status.connected_at_ms, std::nullopt);
  EXPECT_EQ(status.check, vpn_core::CheckState::idle());
  EXPECT_EQ(status.socks_port, socks_port) << "the ports stay for the next look";
  EXPECT_EQ(generation(), before + 1);
  {
    auto state = manager.lock_state();
    EXPECT_FALSE(state->xray || state->singbox);
    EXPECT_EQ(state->metrics_port, std::nullopt);
    EXPECT_EQ(state->stats_baseline.time, std::nullopt);
  }
  auto lines = receive_until(manager_log, [](const LogLine& line) { return line.source == "app"; });
  auto singbox_stop = index_of(lines, "sing-box", "stopping on signal");
  auto xray_stop = index_of(lines, "xray", "stopping on signal");
  auto closing = index_of(lines, "app", "соединение разорвано");
  ASSERT_GE(singbox_stop, 0);
  ASSERT_GE(xray_stop, 0);
  EXPECT_LT(singbox_stop, xray_stop);
  EXPECT_LT(xray_stop, closing);
  ASSERT_EQ(app_lines(lines).size(), 1u);
  EXPECT_EQ(app_lines(lines)[0].level, LogLevel::Info);
}

TEST_F(DisconnectTest, PublishesDisconnectingWhileAStubbornSingBoxIsForcedAndSaysSo) {
  ScopedEnvironment stubborn("FAKE_CORE_IGNORE_SOFT_STOP", "1");
  auto singbox = start_singbox(manager.log_channel());
  ASSERT_TRUE(singbox.has_value());
  ASSERT_TRUE(wait_started(manager_log, "sing-box"));
  connected_with(std::nullopt, std::move(*singbox));

  std::atomic<bool> saw_disconnecting = false;
  std::jthread watcher([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      if (manager.current_status().state == ConnectionState::disconnecting()) saw_disconnecting = true;
      std::this_thread::sleep_for(10ms);
    }
  });
  auto started = std::chrono::steady_clock::now();
  vpn_core::stop_connection(manager);
  auto took = std::chrono::steady_clock::now() - started;
  watcher.request_stop();
  watcher.join();

  EXPECT_TRUE(saw_disconnecting);
  EXPECT_GE(took, vpn_core::kSingboxStopGrace);
  EXPECT_LT(took, 10 * vpn_core::kSingboxStopGrace) << "forced at the end of the grace time, not long after";
  auto lines =
      app_lines(receive_until(manager_log, [](const LogLine& line) { return line.text == "соединение разорвано"; }));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, LogLevel::Warning);
  EXPECT_EQ(lines[0].text, "sing-box остановлен принудительно; если пропал интернет — переподключите сеть");
  EXPECT_EQ(lines[1].text, "соединение разорвано");
}

TEST_F(DisconnectTest, WithoutACoreItGoesStraightToDisconnectedSilently) {
  {
    auto state = manager.lock_state();
    state->state = ConnectionState::failed("процесс «xray» завершился: код выхода 1");
    state.send_status();
  }
  auto receiver = manager.subscribe_status();
  auto before_version = receiver.seen_version();
  auto before = generation();

  auto status = vpn_core::stop_connection(manager);

  EXPECT_EQ(status.state, ConnectionState::disconnected());
  receiver.get_and_mark_seen();
  EXPECT_EQ(receiver.seen_version(), before_version + 1) << "published once, without Disconnecting";
  EXPECT_EQ(generation(), before + 1);
  // stop_connection has returned, so any line of its own is already queued before this marker.
  vpn_core::push_app_log(manager.log_channel(), vpn_core::LogLevel::Debug, "marker");
  auto line = manager_log.recv(orvane_test::kEventLimit);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "marker") << "no log line of its own before the marker";
}

TEST_F(DisconnectTest, ACrashedCoreStillHeldIsReleasedAndTheClosingLineWritten) {
  ScopedEnvironment die("FAKE_CORE_DIE_AFTER_MS", "100");
  auto xray = start_xray(manager.log_channel());
  ASSERT_TRUE(xray.has_value());
  ASSERT_TRUE(xray->child().wait_for(orvane_test::kEventLimit).value().has_value());
  connected_with(std::move(*xray), std::nullopt);

  EXPECT_EQ(vpn_core::stop_connection(manager).state, ConnectionState::disconnected());
  // The closing line alone: an ended core is released without a soft stop or a forced one.
  auto lines = app_lines(receive_until(manager_log, [](const LogLine& line) { return line.source == "app"; }));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "соединение разорвано");
}

TEST_F(DisconnectTest, OverlappingDisconnectsRunOneAfterTheOther) {
  connected_with(ready_xray(manager.log_channel()), std::nullopt);
  auto before = generation();
  {
    std::jthread first([&] { vpn_core::stop_connection(manager); });
    std::jthread second([&] { vpn_core::stop_connection(manager); });
  }
  EXPECT_EQ(generation(), before + 2);
  auto lines = app_lines(receive_until(
      manager_log, [](const LogLine&) { return false; }, 1s));
  ASSERT_EQ(lines.size(), 1u) << "only the first found a core";
  EXPECT_EQ(lines[0].text, "соединение разорвано");
}

TEST_F(DisconnectTest, WaitsForAConnectThatHoldsTheOperationLock) {
  auto permit = manager.operation_lock().try_acquire();
  ASSERT_TRUE(permit.has_value());
  std::atomic<bool> released = false;
  std::jthread connect([&] {
    // The disconnect is under way before the connect lets go (it publishes nothing while it waits).
    std::this_thread::sleep_for(500ms);
    released = true;
    permit->release();
  });
  vpn_core::stop_connection(manager);
  EXPECT_TRUE(released) << "the disconnect went ahead while the connect held the operation lock";
}

}  // namespace
