// The route of subscription downloads while a connection is up: through the running core's local HTTP inbound,
// with a direct attempt only after a network failure there.

#include <gtest/gtest.h>

#include "core/app/import_text.h"
#include "core/app/subscription_refresh.h"
#include "core/base/json.h"
#include "core/connection/connect.h"
#include "core/connection/core_process.h"
#include "core/connection/stopping.h"
#include "tests/core/app/subscription_fixture.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/log_capture.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/tcp_ports.h"

namespace vpn_core {
namespace {

using namespace std::chrono_literals;

class SubscriptionRoute : public orvane_test::SubscriptionAppTest {
 protected:
  SubscriptionRoute() {
    change_settings([](AppSettings& settings) { settings.provider_configs = false; });
    panel.answer("/sub", {.body = kVless});
  }

  // Starts the stand-in core with an HTTP inbound and publishes a connected status that names it.
  void connect_through_stand_in() {
    const auto exe = app->data_dir / "bin" / "xray";
    orvane_test::install_fake_core(exe);
    const std::uint16_t port = core_port.port();
    const Json document = {
        {"inbounds", {{{"listen", "127.0.0.1"}, {"port", port}, {"protocol", "http"}, {"tag", "http-in"}}}},
        {"outbounds", {{{"protocol", "freedom"}, {"tag", "proxy"}}}},
    };
    const auto config = app->data_dir / "configs" / "xray.json";
    orvane_test::write_text(config, to_pretty_json(document));
    auto core = spawn_core("xray", exe, {"run", "-c", config.string()}, app->data_dir, app->manager->log_channel());
    ASSERT_TRUE(core) << core.error().message();
    ASSERT_TRUE(wait_for_core_port(*core, ReadyPort{port}));
    publish_connected(port, std::move(*core));
  }

  void publish_connected(std::uint16_t http_port, std::optional<CoreProcess> core = std::nullopt) {
    auto state = app->manager->lock_state();
    state->state = ConnectionState::connected();
    state->http_port = http_port;
    state->socks_port = static_cast<std::uint16_t>(http_port + 1);
    if (core) state->xray = std::move(core);
    state.send_status();
  }

  // Whether the core's output told of a relayed connection to the panel.
  bool relayed_to_panel() {
    const std::string wanted = "proxy/http: TCP Connect request to tcp:127.0.0.1:" + std::to_string(panel.port());
    for (auto line = user_log.recv(orvane_test::kEventLimit);
         line || line.error().kind == vpn_core::RecvError::Kind::Lagged;
         line = user_log.recv(orvane_test::kEventLimit)) {
      if (line && line->source == "xray" && line->text.find(wanted) != std::string::npos) return true;
    }
    return false;
  }

  std::uint16_t closed_port() const { return closed.port(); }

  orvane_test::ReservedPort core_port;
  orvane_test::ClosedPort closed;
};

TEST_F(SubscriptionRoute, WhileConnectedTheDownloadGoesThroughTheLocalHttpInbound) {
  connect_through_stand_in();
  auto result = import_text(*app, panel.url("/sub"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->added, 1u);
  EXPECT_EQ(panel.targets(), std::vector<std::string>{"/sub"});
  EXPECT_TRUE(relayed_to_panel());
}

TEST_F(SubscriptionRoute, AProfileConnectedThroughTheStandInCoreCarriesTheDownload) {
  // The internet check that follows the connect stays on loopback too.
  panel.answer("/generate_204", {.status = 204});
  orvane_test::ScopedEnvironment check_url("ORVANE_CONNECTIVITY_CHECK_URL", panel.url("/generate_204"));
  orvane_test::install_fake_core(app->data_dir / "bin" / "xray");
  AppSettings settings = app->settings_lock.copy();
  const orvane_test::ReservedPort socks_port, http_port;
  settings.socks_port = socks_port.port();
  settings.http_port = http_port.port();
  settings.traffic_stats = false;

  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = "loopback";
  profile.address = "::ffff:127.0.0.1";  // loopback, but not one of the placeholder addresses
  profile.port = 443;
  profile.protocol = Trojan{"secret"};
  profile.stream.security = Security::Tls;
  auto connected = connect_profile(*app->manager, profile, core_settings(settings, {}));
  ASSERT_TRUE(connected) << connected.error().message();
  ASSERT_EQ(app->manager->current_status().state, ConnectionState::connected());
  ASSERT_EQ(app->manager->current_status().http_port, settings.http_port);

  auto result = import_text(*app, panel.url("/sub"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->added, 1u);
  EXPECT_TRUE(relayed_to_panel());
  std::vector<std::string> downloads;
  for (const std::string& target : panel.targets()) {
    if (target == "/sub") downloads.push_back(target);
  }
  EXPECT_EQ(downloads.size(), 1u);  // through the tunnel only

  stop_connection(*app->manager);
}

TEST_F(SubscriptionRoute, ARefusalThroughTheTunnelIsFinal) {
  connect_through_stand_in();
  panel.answer("/sub", {.status = 403});
  auto result = import_text(*app, panel.url("/sub"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "подписка: панель отказала в доступе (код 403) — проверьте, что подписка активна");
  EXPECT_EQ(panel.targets().size(), 1u);  // no direct attempt
  EXPECT_TRUE(relayed_to_panel());
}

TEST_F(SubscriptionRoute, ANetworkFailureOnTheTunnelFallsBackToADirectRequest) {
  orvane_test::LogCapture log("vpn_core::app");
  publish_connected(closed_port());  // the inbound went away: the tunnel cannot be reached
  auto result = import_text(*app, panel.url("/sub"));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(panel.targets(), std::vector<std::string>{"/sub"});
  const auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages.front().starts_with(
      "подписка через туннель не загрузилась, пробуем напрямую reason=ошибка сети: не удалось установить соединение"))
      << messages.front();
}

TEST_F(SubscriptionRoute, TheDirectAttemptAfterATunnelFailureIsFinal) {
  publish_connected(closed_port());
  panel.answer("/sub", {.status = 404});
  auto result = import_text(*app, panel.url("/sub"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "подписка: подписка не найдена (код 404) — проверьте ссылку или обратитесь к провайдеру");
  EXPECT_EQ(panel.targets().size(), 1u);
}

TEST_F(SubscriptionRoute, WithoutAConnectionTheDownloadIsDirect) {
  for (const auto& state : {ConnectionState::disconnected(), ConnectionState::failed("x"),
                            ConnectionState::connecting(), ConnectionState::disconnecting()}) {
    orvane_test::LogCapture log("vpn_core::app");
    {
      auto guard = app->manager->lock_state();
      guard->state = state;
      guard->http_port = closed_port();  // would fail if it were used
      guard.send_status();
    }
    auto downloaded = fetch_subscription(*app, panel.url("/sub"));
    ASSERT_TRUE(downloaded) << downloaded.error().message();
    EXPECT_TRUE(log.messages().empty());
  }
}

}  // namespace
}  // namespace vpn_core
