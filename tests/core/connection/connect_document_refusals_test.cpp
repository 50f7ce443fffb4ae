// What the written document refuses, met through connect with the stand-in core: the document's refusal comes
// before any failed lookup, no name the core would take from the environment is asked for, and a server name that
// connect looked up to the program's own inbound is refused as the literal address would be.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "tests/core/connection/connection_fixture.h"

namespace vpn_core {
namespace {

class ConnectDocumentRefusals : public orvane_test::ConnectionFixture {
 protected:
  // A template of Trojan servers at these hosts and ports.
  static Profile template_profile(const std::vector<std::pair<std::string, Json>>& servers) {
    Profile profile = server_profile();
    Json outbounds = Json::array();
    for (const auto& [host, port] : servers) {
      Json server = {{"address", host}, {"password", "p"}, {"port", port}};
      outbounds.push_back({{"protocol", "trojan"}, {"settings", {{"servers", Json::array({std::move(server)})}}}});
    }
    profile.template_ = Json{{"outbounds", outbounds}};
    return profile;
  }
};

TEST_F(ConnectDocumentRefusals, TheDocumentsRefusalComesFirstAndNoEnvironmentNameIsLookedUp) {
  std::vector<std::string> asked;
  const HostResolver answering = resolver;
  resolver = [&](const std::string& host, std::uint16_t port) {
    asked.push_back(host);
    return answering(host, port);
  };
  dns["own.test"] = {"127.0.0.1"};
  const std::string environment = " ядро взяло бы из переменных окружения компьютера — такой конфиг не запускается";
  Profile own_name = server_profile("own.test");
  own_name.port = settings.socks_port;
  struct Case {
    const char* what;
    Profile profile;
    std::string refusal;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {"the one server from the environment",
       template_profile({{"env:USERNAME", 443}}),
       "значение «env:USERNAME» в outbounds[0].settings.servers[0].address" + environment,
       {}},
      {"a second server from the environment",
       template_profile({{"server.test", 443}, {"env:USERNAME", 443}}),
       "значение «env:USERNAME» в outbounds[1].settings.servers[0].address" + environment,
       {"server.test"}},
      {"the one server's port from the environment",
       template_profile({{"server.test", "env:PORT"}}),
       "значение «env:PORT» в outbounds[0].settings.servers[0].port" + environment,
       {}},
      {"a name that connect looked up to the program's own SOCKS inbound",
       own_name,
       "сервер «own.test:" + std::to_string(settings.socks_port) +
           "» — это вход самой программы (порт SOCKS из настроек): каждый запрос возвращался бы в ядро по кругу — "
           "такой конфиг не запускается",
       {"own.test"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    asked.clear();
    auto connected = connect(c.profile);
    ASSERT_FALSE(connected);
    EXPECT_TRUE(connected.error().is<errors::UnusableProfile>());
    EXPECT_EQ(connected.error().message(), c.refusal);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(manager->current_status().state, ConnectionState::failed(c.refusal));
    EXPECT_FALSE(std::filesystem::exists(xray_config_path(dir.path())));
  }
}

}  // namespace
}  // namespace vpn_core
