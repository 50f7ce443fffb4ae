// The health of a running connection: the internet check and its recheck, the traffic statistics and the crash
// watch, with the stand-in core and loopback servers.

#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "core/base/periodic_task.h"
#include "core/connection/crash_watch.h"
#include "core/connection/internet_check.h"
#include "core/connection/stopping.h"
#include "core/connection/traffic_stats.h"
#include "tests/core/connection/connection_fixture.h"
#include "tests/support/lib/eventually.h"

namespace vpn_core {
namespace {

using orvane_test::ConnectionFixture;
using orvane_test::LoopbackServer;

constexpr std::uint64_t kMiB = 1024 * 1024;

// How long a stalling check server holds its answer: far beyond any limit of the check's own.
constexpr int kStall = static_cast<int>(orvane_test::kEventLimit.count());

class HealthTest : public ConnectionFixture {
 protected:
  void connect_or_fail() {
    auto connected = connect();
    ASSERT_TRUE(connected) << connected.error().message();
  }

  bool app_said(const std::string& part) {
    const auto lines = app_lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const LogLine& line) { return line.text.find(part) != std::string::npos; });
  }
};

TEST_F(HealthTest, TheInternetCheckReportsWhatTheTunnelGives) {
  struct Case {
    int status;
    int delay_ms;
    CheckState::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {204, 0, CheckState::Kind::Ok, ""},
      {500, 0, CheckState::Kind::Failed, "ошибка сети: проверочный запрос вернул код 500"},
      {404, 0, CheckState::Kind::Failed, "ошибка сети: проверочный запрос вернул код 404"},
      // Stalls far beyond the check's own limit (it answers when the server stops).
      {204, kStall, CheckState::Kind::Failed, "ошибка сети: сервер не ответил вовремя"},
  };
  connect_or_fail();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The check before this round (the connect's own, or the previous recheck) ends first.
    wait_for_status([](const Status& s) { return s.check.kind != CheckState::Kind::Checking; });
    check_status = c.status;
    check_delay_ms = c.delay_ms;
    received_.clear();
    ASSERT_TRUE(recheck_connection(*manager));
    EXPECT_EQ(manager->current_status().check.kind, CheckState::Kind::Checking);

    const Status status = wait_for_status([](const Status& s) { return s.check.kind != CheckState::Kind::Checking; });
    ASSERT_EQ(status.check.kind, c.kind);
    const auto lines = app_lines(c.kind == CheckState::Kind::Ok ? "доступ в интернет" : "сервер не пропускает");
    ASSERT_FALSE(lines.empty());
    if (c.kind == CheckState::Kind::Ok) {
      EXPECT_EQ(lines.back().text,
                fmt::format("доступ в интернет подтверждён, задержка {} мс", status.check.latency_ms));
      EXPECT_EQ(lines.back().level, LogLevel::Info);
    } else {
      // A failed transfer adds the HTTP library's cause in brackets.
      EXPECT_TRUE(status.check.message.starts_with(c.message)) << status.check.message;
      EXPECT_EQ(lines.back().text, "сервер не пропускает трафик: " + status.check.message +
                                       ". Проверьте, активна ли подписка, или выберите другой сервер");
      EXPECT_EQ(lines.back().level, LogLevel::Warning);
    }
  }
}

TEST_F(HealthTest, ARecheckNeedsAConnection) {
  auto refused = recheck_connection(*manager);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<errors::NotConnected>());
  EXPECT_EQ(refused.error().message(), "соединение не установлено");
  EXPECT_EQ(manager->current_status().check, CheckState::idle());
}

TEST_F(HealthTest, AResultThatArrivesAfterTheConnectionEndedIsDropped) {
  check_delay_ms = 1500;
  connect_or_fail();
  const Status status = stop_connection(*manager);
  EXPECT_EQ(status.state, ConnectionState::disconnected());
  // The check has ended, with its late answer in hand, when it leaves the manager's background tasks.
  ASSERT_TRUE(orvane_test::eventually([&] { return manager->background().running() == 0; }))
      << "the internet check never ended";
  EXPECT_EQ(manager->current_status(), status);
  EXPECT_EQ(manager->current_status().check, CheckState::idle());
  EXPECT_FALSE(app_said("доступ в интернет"));
  EXPECT_FALSE(app_said("сервер не пропускает"));
}

TEST_F(HealthTest, AManagerGoesAtOnceEvenWithACheckInFlight) {
  check_delay_ms = kStall;
  connect_or_fail();
  ASSERT_TRUE(orvane_test::eventually([&] { return check_requests == 1; })) << "the check never reached the server";
  stop_connection(*manager);
  manager.reset();
  EXPECT_EQ(check_answers, 0) << "the manager waited for the stalled check";
}

TEST(TrafficStatsTest, SumsTheConnectionsTags) {
  const Json metrics = Json::parse(R"({"stats":{"outbound":{
      "a":{"uplink":100,"downlink":7},"b":{"uplink":50,"downlink":-3},"c":{"uplink":1.5,"downlink":"9"},
      "huge":{"uplink":18446744073709551615,"downlink":0},"d":"not an object"}}})");
  struct Case {
    std::vector<std::string> tags;
    TrafficTotals totals;
  };
  const std::vector<Case> cases = {
      {{"a", "b"}, {150, 7}},
      {{"a", "missing", "c", "d"}, {100, 7}},
      {{"huge", "a"}, {UINT64_MAX, 7}},
      {{}, {0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(sum_traffic(metrics, c.tags), c.totals) << ::testing::PrintToString(c.tags);
  EXPECT_EQ(sum_traffic(Json::parse(R"({"stats":[]})"), {"a"}), (TrafficTotals{0, 0}));
  EXPECT_EQ(sum_traffic(Json::array(), {"a"}), (TrafficTotals{0, 0}));
}

TEST(TrafficStatsTest, SpeedsSinceTheBaseline) {
  const Clock::TimePoint t0{};
  using std::chrono::milliseconds;
  struct Case {
    std::string name;
    StatsBaseline baseline;
    TrafficTotals totals;
    Clock::TimePoint now;
    TrafficSample sample;
  };
  const std::vector<Case> cases = {
      {"one second", {1000, 10, t0}, {3000, 510}, t0 + milliseconds(1000), {2000, 500, 3000, 510}},
      {"half a second", {0, 0, t0}, {1000, 0}, t0 + milliseconds(500), {2000, 0, 1000, 0}},
      {"too close together", {1000, 10, t0}, {3000, 510}, t0 + milliseconds(30), {0, 0, 3000, 510}},
      {"counters restarted", {5000, 10, t0}, {3000, 510}, t0 + milliseconds(1000), {0, 0, 3000, 510}},
      {"first sample", {0, 0, std::nullopt}, {3000, 510}, t0 + milliseconds(1000), {0, 0, 3000, 510}},
      {"beyond 64 bits", {0, 0, t0}, {UINT64_MAX, 0}, t0 + milliseconds(60), {UINT64_MAX, 0, UINT64_MAX, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(traffic_sample(c.baseline, c.totals, c.now), c.sample) << c.name;
  EXPECT_EQ(to_compact_json(traffic_sample_to_json({1, 2, 3, 4})),
            R"({"uploadSpeed":1,"downloadSpeed":2,"uploaded":3,"downloaded":4})");
}

// A metrics endpoint of the test's own, standing for Xray's.
class MetricsEndpointTest : public ::testing::Test {
 protected:
  void connected_to(std::uint16_t metrics_port) {
    auto state = manager->lock_state();
    state->state = ConnectionState::connected();
    state->metrics_port = metrics_port;
    state->stats_tags = {"proxy"};
    state->generation = 7;
  }

  orvane_test::TempDir dir;
  std::shared_ptr<Manager> manager = std::make_shared<Manager>(dir.path());
  HttpClient client = build_http_client(std::nullopt).value();
  ManualClock clock;
};

TEST_F(MetricsEndpointTest, FailedOrStaleReadingsGiveNoSample) {
  std::atomic<int> status = 200;
  std::atomic<bool> reconnect_meanwhile = false;
  std::string body = R"({"stats":{"outbound":{"proxy":{"uplink":10,"downlink":20}}}})";
  LoopbackServer endpoint([&](httplib::Server& server) {
    server.Get("/debug/vars", [&](const httplib::Request&, httplib::Response& response) {
      if (reconnect_meanwhile) manager->lock_state()->generation += 1;
      response.status = status;
      response.set_content(body, "application/json");
    });
  });
  connected_to(endpoint.port());

  const auto first = take_traffic_sample(*manager, client, clock);
  ASSERT_TRUE(first);
  EXPECT_EQ(to_compact_json(traffic_sample_to_json(*first)),
            R"({"uploadSpeed":0,"downloadSpeed":0,"uploaded":10,"downloaded":20})");

  status = 503;
  EXPECT_EQ(take_traffic_sample(*manager, client, clock), std::nullopt);
  status = 200;
  body = "<html>";
  EXPECT_EQ(take_traffic_sample(*manager, client, clock), std::nullopt);
  body = R"({"stats":{"outbound":{"proxy":{"uplink":1010,"downlink":20}}}})";
  reconnect_meanwhile = true;
  EXPECT_EQ(take_traffic_sample(*manager, client, clock), std::nullopt);
  EXPECT_EQ(manager->lock_state()->stats_baseline.uplink, 10u) << "a stale reading leaves the baseline";

  reconnect_meanwhile = false;
  clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(take_traffic_sample(*manager, client, clock), (TrafficSample{500, 0, 1010, 20}));

  manager->lock_state()->state = ConnectionState::disconnected();
  EXPECT_EQ(take_traffic_sample(*manager, client, clock), std::nullopt);
}

TEST_F(HealthTest, StatisticsCountWhatGoesThroughTheStandInCore) {
  LoopbackServer far_end([](httplib::Server& server) {
    server.Get("/data", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string(100'000, 'x'), "application/octet-stream");
    });
  });
  connect_or_fail();
  ManualClock clock;
  const HttpClient direct = build_http_client(std::nullopt).value();
  auto first = take_traffic_sample(*manager, direct, clock);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->download_speed, 0u);

  const HttpClient tunnel = build_http_client(settings.http_port).value();
  auto fetched = tunnel.send(http_get(far_end.url("/data")));
  ASSERT_TRUE(fetched) << describe_http_error(fetched.error()).message();
  clock.advance(std::chrono::seconds(1));
  auto second = take_traffic_sample(*manager, direct, clock);
  ASSERT_TRUE(second.has_value());
  EXPECT_GE(second->downloaded - first->downloaded, 100'000u);
  EXPECT_EQ(second->download_speed, second->downloaded - first->downloaded);
}

TEST_F(HealthTest, TheCrashWatchFailsTheConnectionAndStopsWhatIsLeft) {
  settings.mode = ConnectionMode::Tun;
  connect_or_fail();
  // sing-box counts as up after its readiness delay, and a loaded machine can end that before the stand-in has set
  // up its signal handling; its start line comes after that, and only then does a stop get its last words.
  ASSERT_TRUE(core_said("sing-box", "sing-box started"));
  // A check that fails on the crash would report it itself (the next test): the connect's own check ends first.
  const Status checked = wait_for_check();
  ASSERT_EQ(checked.check.kind, CheckState::Kind::Ok) << checked.check.message;
  const std::uint64_t generation = manager->lock_state()->generation;
  const std::uint32_t pid = xray_pid();
  ASSERT_EQ(::kill(static_cast<pid_t>(pid), SIGKILL), 0);
  // The watch below would see the crash: the manager's own handle reports the exit.
  ASSERT_TRUE(orvane_test::eventually([&] {
    auto state = manager->lock_state();
    return state->xray && state->xray->child().try_wait().value_or(std::nullopt).has_value();
  })) << "SIGKILL did not end xray";

  {
    // A crash while a connect or disconnect runs is left to that operation.
    auto busy = manager->operation_lock().try_acquire();
    ASSERT_TRUE(busy);
    EXPECT_FALSE(watch_core_crashes(*manager));
    EXPECT_EQ(manager->current_status().state, ConnectionState::connected());
  }

  std::atomic<bool> found = false;
  PeriodicTask watch(steady_clock(), std::chrono::milliseconds(0), kCrashWatchInterval,
                     [&](std::stop_token) { found = found || watch_core_crashes(*manager); });
  const Status status = wait_for_status([](const Status& s) { return s.state.kind == ConnectionState::Kind::Failed; });
  watch.stop();
  EXPECT_TRUE(found);

  ASSERT_EQ(status.state.kind, ConnectionState::Kind::Failed);
  EXPECT_TRUE(status.state.message.starts_with("процесс «xray» завершился: ")) << status.state.message;
  EXPECT_EQ(status.check, CheckState::idle());
  EXPECT_EQ(status.connected_at_ms, std::nullopt);
  EXPECT_EQ(status.profile_id, profile.id);
  EXPECT_EQ(status.socks_port, settings.socks_port);
  const auto lines = app_lines("обнаружено падение");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "обнаружено падение: " + status.state.message);
  EXPECT_EQ(lines.back().level, LogLevel::Error);
  // The core's last words come through its own reader, which may hand them on after the closing line.
  EXPECT_TRUE(core_said("sing-box", "stopping on signal")) << "sing-box is stopped";
  auto state = manager->lock_state();
  EXPECT_FALSE(state->xray || state->singbox);
  EXPECT_EQ(state->generation, generation + 1);
  EXPECT_EQ(state->metrics_port, std::nullopt);
}

// A core that could not take a port may end just after its inbounds began to accept, so that the attempt counts
// as connected and the check, not the crash watch, sees the tunnel fail first: the crash is what is reported.
TEST_F(HealthTest, ACheckThatFailsBecauseTheCoreEndedReportsTheCrashAndNotTheServer) {
  connect_or_fail();
  const Status first = wait_for_check();
  ASSERT_EQ(first.check.kind, CheckState::Kind::Ok) << first.check.message;
  ASSERT_EQ(::kill(static_cast<pid_t>(xray_pid()), SIGKILL), 0);
  ASSERT_TRUE(orvane_test::eventually([&] {
    auto state = manager->lock_state();
    return state->xray && state->xray->child().try_wait().value_or(std::nullopt).has_value();
  })) << "SIGKILL did not end xray";

  ASSERT_TRUE(recheck_connection(*manager));
  const Status status = wait_for_status([](const Status& s) {
    return s.state.kind != ConnectionState::Kind::Connected || s.check.kind == CheckState::Kind::Failed;
  });
  ASSERT_EQ(status.state.kind, ConnectionState::Kind::Failed) << status.check.message;
  EXPECT_TRUE(status.state.message.starts_with("процесс «xray» завершился: ")) << status.state.message;
  EXPECT_EQ(status.check, CheckState::idle());
  // The crash is logged just after the failed state is sent.
  EXPECT_TRUE(orvane_test::eventually([&] { return app_said("обнаружено падение: " + status.state.message); }));
  EXPECT_FALSE(app_said("сервер не пропускает трафик"));
  auto state = manager->lock_state();
  EXPECT_FALSE(state->xray || state->singbox);
}

// A core that a document makes ask for memory step by step (3 GiB in all) is refused it at the ceiling and ends as
// a Go core does; the crash watch reports that as any other crash.
TEST_F(HealthTest, ACoreThatExpandsBeyondTheMemoryCeilingEndsAndTheConnectionFails) {
  orvane_test::ScopedEnvironment greedy("FAKE_CORE_TAKE_MEMORY_MIB", "3072");
  connect_or_fail();
  // The stand-in either is refused a step or says it holds all it asked for.
  std::uint64_t held_mib = 0;
  bool refused = false;
  ASSERT_TRUE(orvane_test::eventually([&] {
    app_lines();
    for (const LogLine& line : received_) {
      if (line.source != "xray") continue;
      refused = refused || line.text.find("fatal error: runtime: out of memory") != std::string::npos;
      if (const auto at = line.text.find("core: holding "); at != std::string::npos) {
        held_mib = std::max<std::uint64_t>(held_mib, std::strtoull(line.text.c_str() + at + 14, nullptr, 10));
      }
      if (line.text.find("asked for") != std::string::npos) return true;
    }
    return refused;
  }));
  ASSERT_TRUE(refused) << "the stand-in got all of 3 GiB";
  // 64 MiB at a time, beside what the stand-in holds anyway (thread stacks among it).
  EXPECT_LT(held_mib * kMiB, kCoreMemoryCeiling);
  EXPECT_GE(held_mib * kMiB, kCoreMemoryCeiling - 4 * 64 * kMiB);

  PeriodicTask watch(steady_clock(), std::chrono::milliseconds(0), kCrashWatchInterval,
                     [&](std::stop_token) { watch_core_crashes(*manager); });
  const Status status = wait_for_status([](const Status& s) { return s.state.kind == ConnectionState::Kind::Failed; });
  watch.stop();
  ASSERT_EQ(status.state.kind, ConnectionState::Kind::Failed);
  EXPECT_EQ(status.state.message, "процесс «xray» завершился: код выхода 2: fatal error: runtime: out of memory");
  const auto lines = app_lines("обнаружено падение");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, "обнаружено падение: " + status.state.message);
}

}  // namespace
}  // namespace vpn_core
