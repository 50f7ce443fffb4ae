// A port another program takes between the program's choice of it and the core's bind. The stand-in core ends on
// it as the real one does; a port the program chose is chosen once more, and a port of the settings is named at
// once. The test holds the taken ports itself, as listeners on ports of their own choosing, and hands them to the
// connection through the manager's choice of ports.

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/connection/connect.h"
#include "core/connection/local_ports.h"
#include "platform/loopback.h"
#include "tests/core/connection/connection_fixture.h"
#include "tests/support/lib/files.h"

namespace vpn_core {
namespace {

using orvane_test::ConnectionFixture;
using Use = errors::PortTaken::Use;

constexpr std::string_view kTakenLine =
    "порт {} 127.0.0.1:{} занят другой программой — ядро «xray» не смогло его открыть";

class ConnectPortsTest : public ConnectionFixture {
 protected:
  // A listener of the test's own, on a port the system chose for it.
  std::uint16_t hold_a_port() {
    auto listener = platform::LoopbackListener::open(0);
    if (!listener) throw std::runtime_error("no listener on 127.0.0.1");
    const std::uint16_t port = listener->port().value();
    held.push_back(std::move(*listener));
    return port;
  }

  // The single ports the connection asks for are `first`, one a call, before free ones; pairs are free ones.
  // `asked` counts the ports of each call; `on_first_call` runs when the connection first asks.
  void choose_ports(std::vector<std::uint16_t> first, std::function<void()> on_first_call = {}) {
    auto ask = [this, on_first_call = std::move(on_first_call)](std::size_t count) {
      asked.push_back(count);
      if (asked.size() == 1 && on_first_call) on_first_call();
    };
    pick_ports.one = [this, ask, first = std::move(first), handed = std::size_t{0}]() mutable -> Result<std::uint16_t> {
      ask(1);
      if (handed < first.size()) return first[handed++];
      return find_free_port();
    };
    pick_ports.two = [ask]() mutable {
      ask(2);
      return find_two_free_ports();
    };
  }

  void expect_nothing_left_running() {
    {
      auto state = manager->lock_state();
      EXPECT_FALSE(state->xray || state->singbox);
    }
    EXPECT_TRUE(ensure_port_free(settings.socks_port)) << "nothing is left on the SOCKS port";
    EXPECT_TRUE(ensure_port_free(settings.http_port)) << "nothing is left on the HTTP port";
  }

  std::vector<platform::LoopbackListener> held;
  std::vector<std::size_t> asked;
};

TEST_F(ConnectPortsTest, AStatisticsPortTakenMeanwhileIsChosenAgainAndTheConnectionComesUp) {
  const std::uint16_t taken = hold_a_port();
  choose_ports({taken});

  auto connected = connect();
  ASSERT_TRUE(connected) << connected.error().message();
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 1}));
  std::uint16_t metrics = 0;
  {
    auto state = manager->lock_state();
    ASSERT_TRUE(state->metrics_port);
    metrics = *state->metrics_port;
  }
  EXPECT_NE(metrics, taken);
  const Json document = parse_json(orvane_test::read_text(dir / "configs" / "xray.json").value()).value();
  EXPECT_EQ(document["metrics"]["listen"], fmt::format("127.0.0.1:{}", metrics));

  // The internet check's line may follow.
  const auto lines = app_lines("подключено к");
  ASSERT_GE(lines.size(), 4u) << testing::PrintToString(texts(lines));
  EXPECT_EQ(lines[0].text, "подключение к «test» в режиме прокси…");
  EXPECT_EQ(lines[1].text, "адрес сервера server.test → 203.0.113.10");
  EXPECT_EQ(lines[2].text,
            fmt::format(fmt::runtime(kTakenLine), "статистики", taken) + ", пробуем снова с другим портом");
  EXPECT_EQ(lines[2].level, LogLevel::Warning);
  EXPECT_EQ(lines[3].text, "подключено к «test»");
  EXPECT_TRUE(
      core_said("xray", fmt::format("Failed to start: listen tcp 127.0.0.1:{}: bind: address already in use", taken)))
      << "the first core's own words are in the log";

  const Status checked = wait_for_check();
  EXPECT_EQ(checked.check.kind, CheckState::Kind::Ok) << checked.check.message;
}

TEST_F(ConnectPortsTest, WhenTheNewStatisticsPortIsTakenTooTheAttemptFailsSayingSo) {
  const std::uint16_t first = hold_a_port();
  const std::uint16_t second = hold_a_port();
  choose_ports({first, second});

  auto connected = connect();
  ASSERT_FALSE(connected);
  EXPECT_EQ(connected.error().diagnostic(),
            CoreError(errors::PortTaken{"xray", second, Use::Statistics, true}).diagnostic());
  const std::string message = connected.error().message();
  EXPECT_EQ(message, fmt::format("порт статистики 127.0.0.1:{}, выбранный Orvane, занят другой программой — ядро "
                                 "«xray» не смогло его открыть, и повторная попытка с новым портом тоже не удалась",
                                 second));
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 1})) << "one more try, not more";
  const Status status = manager->current_status();
  EXPECT_EQ(status.state, ConnectionState::failed(message));
  EXPECT_EQ(status.check, CheckState::idle());
  EXPECT_EQ(texts(app_lines("ошибка подключения")),
            (std::vector<std::string>{
                "подключение к «test» в режиме прокси…",
                "адрес сервера server.test → 203.0.113.10",
                fmt::format(fmt::runtime(kTakenLine), "статистики", first) + ", пробуем снова с другим портом",
                "ошибка подключения: " + message,
            }));
  expect_nothing_left_running();
}

// The settings' ports were free when the attempt began (a taken one refuses it before anything starts); another
// program takes one before the core binds it.
TEST_F(ConnectPortsTest, ASettingsPortTakenMeanwhileFailsAtOnceNamingTheSetting) {
  struct Case {
    Use use;
    std::uint16_t port;
    std::string message;
  };
  const std::vector<Case> cases = {
      {Use::Socks, settings.socks_port,
       fmt::format("порт SOCKS из настроек (127.0.0.1:{}) занят другой программой — ядро «xray» не смогло его "
                   "открыть; закройте её или смените порт в настройках",
                   settings.socks_port)},
      {Use::Http, settings.http_port,
       fmt::format("порт HTTP из настроек (127.0.0.1:{}) занят другой программой — ядро «xray» не смогло его "
                   "открыть; закройте её или смените порт в настройках",
                   settings.http_port)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::optional<platform::LoopbackListener> taker;
    asked.clear();
    choose_ports({}, [&] { taker.emplace(platform::LoopbackListener::open(c.port).value()); });

    auto connected = connect();
    ASSERT_FALSE(connected);
    EXPECT_EQ(connected.error().diagnostic(), CoreError(errors::PortTaken{"xray", c.port, c.use, false}).diagnostic());
    EXPECT_EQ(connected.error().message(), c.message);
    EXPECT_EQ(asked, std::vector<std::size_t>{1}) << "no port is chosen again";
    EXPECT_EQ(manager->current_status().state, ConnectionState::failed(c.message));
    EXPECT_EQ(
        texts(app_lines("ошибка подключения")),
        (std::vector<std::string>{"подключение к «test» в режиме прокси…", "адрес сервера server.test → 203.0.113.10",
                                  "ошибка подключения: " + c.message}))
        << "no second try";
    taker.reset();
    expect_nothing_left_running();
    received_.clear();
  }
}

// Nothing outside the program talks to TUN mode's inbounds, so a taken one moves them both, as a port found busy
// before the start does.
TEST_F(ConnectPortsTest, InTunModeATakenInboundPortMovesBothInboundsOnce) {
  settings.mode = ConnectionMode::Tun;
  std::optional<platform::LoopbackListener> taker;
  choose_ports({}, [&] { taker.emplace(platform::LoopbackListener::open(settings.socks_port).value()); });

  auto connected = connect();
  ASSERT_TRUE(connected) << connected.error().message();
  EXPECT_EQ(asked, (std::vector<std::size_t>{1, 2, 1})) << "the statistics port, the two inbounds, statistics again";
  const Status status = manager->current_status();
  EXPECT_EQ(status.state, ConnectionState::connected());
  EXPECT_NE(status.socks_port, settings.socks_port);
  EXPECT_NE(status.http_port, settings.http_port);
  const auto lines = texts(app_lines("подключено к"));
  ASSERT_GE(lines.size(), 4u) << testing::PrintToString(lines);
  EXPECT_EQ(lines[3], "подключено к «test»");
  EXPECT_EQ(lines[2], fmt::format(fmt::runtime(kTakenLine), "SOCKS", settings.socks_port) +
                          fmt::format(", пробуем снова: туннель использует свободные {}/{}", status.socks_port,
                                      status.http_port));
  const Json xray = parse_json(orvane_test::read_text(dir / "configs" / "xray.json").value()).value();
  EXPECT_EQ(xray["inbounds"][0]["port"], status.socks_port);
  const Json singbox = parse_json(orvane_test::read_text(dir / "configs" / "singbox.json").value()).value();
  bool forwards = false;
  for (const Json& outbound : singbox["outbounds"]) {
    forwards = forwards || (outbound.value("server_port", 0) == status.socks_port);
  }
  EXPECT_TRUE(forwards) << to_pretty_json(singbox);
}

}  // namespace
}  // namespace vpn_core
