// A port of the settings that another program takes after the attempt found it free and before the core binds it:
// the real core (Debian's v2ray behind the v2ray_as_xray wrapper, in a network namespace of the test's own) ends
// with Go's "bind: address already in use", and the attempt fails naming the setting, without another try. The
// other program only binds the port, so that nothing accepts on it and the attempt cannot count the core as ready.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <string>
#include <vector>

#include "core/connection/connect.h"
#include "core/connection/core_files.h"
#include "core/connection/local_ports.h"
#include "core/connection/manager.h"
#include "core/storage/settings.h"
#include "tests/support/lib/loopback_address.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using Use = vpn_core::errors::PortTaken::Use;

// A socket bound to 127.0.0.1 at the port, never listening.
class BoundPort {
 public:
  explicit BoundPort(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const sockaddr_in address = loopback_address(port);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundPort(const BoundPort&) = delete;
  BoundPort& operator=(const BoundPort&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

TEST(TakenPort, ASettingsPortTakenBeforeTheRealCoreBindsItIsNamedWithoutAnotherTry) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  TempDir data;
  install_v2ray_as_xray(vpn_core::xray_exe_path(data.path()));
  LoopbackServer web([](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("far end", "text/plain"); });
  });
  V2rayServer server(TunnelKind::VmessTcp, web.authority());
  ReservedPort socks_port;
  ReservedPort http_port;
  vpn_core::CoreSettings settings = vpn_core::core_settings(vpn_core::default_settings(), {});
  settings.socks_port = socks_port.port();
  settings.http_port = http_port.port();
  const vpn_core::HostResolver no_dns = [](const std::string&, std::uint16_t) {
    return std::expected<std::vector<std::string>, std::string>(std::unexpected("no DNS in tests"));
  };

  struct Case {
    Use use;
    std::uint16_t port;
    std::string setting;
  };
  const Case cases[] = {{Use::Socks, settings.socks_port, "SOCKS"}, {Use::Http, settings.http_port, "HTTP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    std::optional<BoundPort> taker;
    int asked = 0;
    // The connection chooses its statistics port after it has found the settings' ports free: the other program
    // takes one then.
    vpn_core::FreePortPicker picker;
    picker.one = [&] {
      if (++asked == 1) taker.emplace(c.port);
      return vpn_core::find_free_port();
    };
    picker.two = [&] {
      ++asked;
      return vpn_core::find_two_free_ports();
    };
    auto manager = std::make_shared<vpn_core::Manager>(data.path(), picker);
    auto log = manager->subscribe_log();

    auto connected = vpn_core::connect_profile(*manager, server.client_profile(), settings, no_dns);
    ASSERT_TRUE(taker && taker->bound());
    ASSERT_FALSE(connected) << "connected with a port of the settings taken";
    EXPECT_EQ(connected.error().diagnostic(),
              vpn_core::CoreError(vpn_core::errors::PortTaken{"xray", c.port, c.use, false}).diagnostic());
    EXPECT_EQ(connected.error().message(),
              "порт " + c.setting + " из настроек (127.0.0.1:" + std::to_string(c.port) +
                  ") занят другой программой — ядро «xray» не смогло его открыть; закройте её или смените порт в "
                  "настройках");
    EXPECT_EQ(asked, 1) << "no port is chosen again";
    bool core_said = false;
    while (auto line = log.try_recv()) {
      core_said = core_said ||
                  (line->source == "xray" && line->text.find("listen tcp 127.0.0.1:" + std::to_string(c.port) +
                                                             ": bind: address already in use") != std::string::npos);
    }
    EXPECT_TRUE(core_said) << "v2ray's own words are in the log";
    EXPECT_FALSE(manager->lock_state()->xray.has_value());
  }
}

}  // namespace
}  // namespace orvane_test
