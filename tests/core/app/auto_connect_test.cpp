#include "core/app/auto_connect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/core/app/probe_fixture.h"
#include "tests/support/lib/stand_in_resolver.h"

namespace vpn_core {
namespace {

using orvane_test::ProbeAppFixture;
using orvane_test::ScopedEnvironment;
using Kind = ConnectionState::Kind;

const ConnectSystem kNotElevated{system_resolver(), [] { return false; }};

std::vector<std::string> lines_starting(const std::vector<std::string>& lines, std::string_view prefix) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.starts_with(prefix)) out.push_back(line);
  }
  return out;
}

class ConnectDirectly : public ProbeAppFixture {
 protected:
  orvane_test::OpenPort listener;
};

TEST_F(ConnectDirectly, TheSelectedProfile) {
  add(server("Первый", listener.port()));
  const Uuid second = add(server("Второй", listener.port()));
  app->store_lock.lock()->data().selected = second;
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->state.kind, Kind::Connected);
  EXPECT_EQ(status->profile_id, second);
}

TEST_F(ConnectDirectly, AGivenIdBecomesTheSelectionWhateverTheOutcome) {
  add(server("Первый", listener.port()));
  const Uuid chosen = add(server("Второй", listener.port()));
  set_auto_select(true);
  ScopedEnvironment dies("FAKE_CORE_FAIL_LINE", "Failed to start: stand-in told to fail");
  const auto status = connect_with_auto_select(*app, chosen);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<errors::ProcessDied>()) << status.error().diagnostic();
  const Json file = stored_file();
  EXPECT_EQ(file["selected"], chosen.to_string());
  EXPECT_EQ(file["auto_select"], false);
}

TEST_F(ConnectDirectly, Refusals) {
  Profile info = server("Осталось 3 дня", 443);
  info.address = "0.0.0.0";
  const Uuid placeholder = add(info);
  const Uuid usable = add(server("Сервер", listener.port()));
  const Json before = stored_file();

  const auto unknown = connect_with_auto_select(*app, Uuid::random_v4());
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is<errors::ProfileNotFound>());
  const auto refused = connect_with_auto_select(*app, placeholder);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "«Осталось 3 дня» — информационная запись подписки, а не сервер");
  EXPECT_EQ(stored_file(), before);

  set_mode(ConnectionMode::Tun);
  const auto not_elevated = connect_with_auto_select(*app, usable, kNotElevated);
  ASSERT_FALSE(not_elevated);
  EXPECT_TRUE(not_elevated.error().is<errors::ElevationRequired>());
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Disconnected);
}

TEST_F(ConnectDirectly, NothingSelected) {
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<errors::NoProfileSelected>());
}

TEST_F(ConnectDirectly, WhileConnectedTheElevationTestComesFirst) {
  const Uuid id = add(server("Сервер", listener.port()));
  ASSERT_TRUE(connect_with_auto_select(*app, id));
  const auto again = connect_with_auto_select(*app, id);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<errors::AlreadyConnected>());
  set_mode(ConnectionMode::Tun);
  const auto tun = connect_with_auto_select(*app, id, kNotElevated);
  ASSERT_FALSE(tun);
  EXPECT_TRUE(tun.error().is<errors::ElevationRequired>());
}

class ConnectFastest : public ProbeAppFixture {
 protected:
  ConnectFastest() { set_auto_select(true); }

  orvane_test::OpenPort listener;
  orvane_test::ClosedPort closed;
};

TEST_F(ConnectFastest, SkipsServersThatDoNotAnswerAndKeepsTheStore) {
  add(server("Молчит", closed.port()));
  const Uuid answering = add(server("Отвечает", listener.port()));
  add(server("Тоже молчит", closed.port()));
  const Json before = stored_file();
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->state.kind, Kind::Connected);
  EXPECT_EQ(status->profile_id, answering);
  EXPECT_EQ(stored_file(), before);
  const auto lines = app_log_lines();
  EXPECT_EQ(lines_starting(lines, "автовыбор: замер"),
            std::vector<std::string>{"автовыбор: замер задержки до серверов (3)…"});
  EXPECT_EQ(lines_starting(lines, "автовыбор: «").size(), 1u);
}

TEST_F(ConnectFastest, TheFasterServerWinsOverAnEarlierSlowOne) {
  // The slow server's first SYN meets a full queue and is answered on its repeat, about 1 s later.
  orvane_test::LateAnsweringPort slow(std::chrono::milliseconds(900));
  add(server("Медленный", slow.port()));
  const Uuid fast = add(server("Быстрый", listener.port()));
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->profile_id, fast);
}

TEST_F(ConnectFastest, AHysteriaServerCanBeChosen) {
  add(server("Молчит", closed.port()));
  const Uuid hysteria = add(hysteria_server("Hysteria", listener.port()));
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->profile_id, hysteria);
}

TEST_F(ConnectFastest, NoServerRespondedWithoutAnyTry) {
  for (int i = 0; i < 4; ++i) add(server("Сервер " + std::to_string(i), closed.port()));
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<errors::NoServerResponded>());
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Disconnected);
  EXPECT_TRUE(lines_starting(app_log_lines(), "автовыбор: «").empty());
}

TEST_F(ConnectFastest, ThreeTriesAtMostWhenEveryCoreDies) {
  for (int i = 0; i < 5; ++i) add(server("Сервер " + std::to_string(i), listener.port()));
  ScopedEnvironment dies("FAKE_CORE_FAIL_LINE", "Failed to start: stand-in told to fail");
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<errors::ProcessDied>()) << status.error().diagnostic();
  const auto lines = app_log_lines();
  const auto tries = lines_starting(lines, "автовыбор: «");
  ASSERT_EQ(tries.size(), 3u);
  for (const std::string& line : tries) EXPECT_TRUE(line.ends_with(" мс")) << line;
  EXPECT_EQ(std::set<std::string>(tries.begin(), tries.end()).size(), 3u);
  const auto next = lines_starting(lines, "автовыбор: сервер не поднялся (");
  ASSERT_EQ(next.size(), 3u);
  EXPECT_TRUE(next.back().ends_with("), пробуем следующий"));
  EXPECT_EQ(next.back(), "автовыбор: сервер не поднялся (" + status.error().message() + "), пробуем следующий");
  EXPECT_EQ(app->manager->current_status().state.kind, Kind::Failed);
}

TEST_F(ConnectFastest, MovesOnAfterAnUnusableProfile) {
  // A provider document that needs the geo databases, which are not installed.
  Profile needs_geo = server("С правилами geoip", listener.port());
  needs_geo.template_ = *parse_json(R"({"outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[
      {"address":"::ffff:127.0.0.1","port":443,"password":"p"}]}}],
      "routing":{"rules":[{"type":"field","ip":["geoip:ru"],"outboundTag":"direct"}]}})");
  add(needs_geo);
  // Slower, so that the provider's profile is tried first.
  orvane_test::LateAnsweringPort slow(std::chrono::milliseconds(900));
  const Uuid plain = add(server("Обычный", slow.port()));
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->profile_id, plain);
  EXPECT_EQ(lines_starting(app_log_lines(), "автовыбор: сервер не поднялся (").size(), 1u);
}

TEST_F(ConnectFastest, OtherFailuresEndTheChoiceAtOnce) {
  add(server("Первый", listener.port()));
  add(server("Второй", listener.port()));
  orvane_test::OpenPort taken;
  app->settings_lock.lock()->socks_port = taken.port();
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_FALSE(status);
  ASSERT_TRUE(status.error().is<errors::PortBusy>()) << status.error().diagnostic();
  EXPECT_EQ(status.error().get_if<errors::PortBusy>()->port, taken.port());
  EXPECT_EQ(lines_starting(app_log_lines(), "автовыбор: «").size(), 1u);
}

TEST_F(ConnectFastest, NoCandidates) {
  Profile info = server("Трафик: 10 ГБ", 443);
  info.address = "localhost";
  add(info);
  Profile balanced = server("Балансировщик", listener.port());
  balanced.template_ = *parse_json(R"({"routing":{"balancers":[{"tag":"auto","selector":["proxy"]}]}})");
  add(balanced);
  set_auto_select(true);  // the placeholder alone had turned it off
  const auto status = connect_with_auto_select(*app, std::nullopt);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().is<errors::NoProfileSelected>()) << status.error().diagnostic();
}

TEST_F(ConnectFastest, WhileConnectedTheStateTestComesFirst) {
  add(server("Сервер", listener.port()));
  ASSERT_TRUE(connect_with_auto_select(*app, std::nullopt));
  set_mode(ConnectionMode::Tun);
  const auto again = connect_with_auto_select(*app, std::nullopt, kNotElevated);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().is<errors::AlreadyConnected>());
}

TEST_F(ConnectFastest, HostNamesGoThroughTheGivenResolver) {
  Profile named = server("По имени", listener.port());
  named.address = "vpn.test";
  const Uuid id = add(named);
  orvane_test::StandInResolver names(orvane_test::StandInResolver::Answers{{"vpn.test", {"127.0.0.1"}}});
  const auto status =
      connect_with_auto_select(*app, std::nullopt, ConnectSystem{names.resolver(), [] { return true; }});
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->profile_id, id);
  EXPECT_EQ(names.calls(), 2);  // the probe and the connect
}

}  // namespace
}  // namespace vpn_core
