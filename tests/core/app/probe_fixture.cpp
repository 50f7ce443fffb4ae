#include "tests/core/app/probe_fixture.h"

#include "core/connection/core_files.h"
#include "core/connection/stopping.h"
#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"

namespace orvane_test {

using namespace vpn_core;

ProbeAppFixture::ProbeAppFixture()
    : check_url("ORVANE_CONNECTIVITY_CHECK_URL",
                "http://127.0.0.1:" + std::to_string(closed_check_port.port()) + "/generate_204"),
      app(*build_app(temp / "client", std::nullopt, std::nullopt)),
      log(app->manager->subscribe_log()) {
  install_fake_core(xray_exe_path(app->data_dir));
  install_fake_core(singbox_exe_path(app->data_dir));
  auto settings = app->settings_lock.lock();
  settings->socks_port = socks_port.port();
  settings->http_port = http_port.port();
}

ProbeAppFixture::~ProbeAppFixture() { stop_connection(*app->manager); }

Profile ProbeAppFixture::server(std::string name, std::uint16_t port) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = std::move(name);
  profile.address = kLoopbackServer;
  profile.port = port;
  profile.protocol = Trojan{"secret"};
  profile.stream.security = Security::Tls;
  return profile;
}

Profile ProbeAppFixture::hysteria_server(std::string name, std::uint16_t port) {
  Profile profile = server(std::move(name), port);
  profile.protocol = Hysteria{"auth"};
  profile.stream.network = Network::Hysteria;
  return profile;
}

Uuid ProbeAppFixture::add(const Profile& profile) {
  auto store = app->store_lock.lock();
  store->data().profiles.edit().push_back(profile);
  repair_selection(store->data());
  EXPECT_TRUE(save_store(*store));
  return profile.id;
}

void ProbeAppFixture::set_auto_select(bool on) {
  auto store = app->store_lock.lock();
  store->data().auto_select = on;
  EXPECT_TRUE(save_store(*store));
}

void ProbeAppFixture::set_mode(ConnectionMode mode) { app->settings_lock.lock()->mode = mode; }

std::vector<std::string> ProbeAppFixture::app_log_lines() {
  std::vector<std::string> lines;
  for (;;) {
    auto line = log.try_recv();
    if (!line) {
      if (line.error().kind == RecvError::Kind::Lagged) continue;  // go on with what is left
      break;
    }
    if (line->source == "app") lines.push_back(line->text);
  }
  return lines;
}

Json ProbeAppFixture::stored_file() const { return *parse_json(read_text(profiles_path(app->data_dir)).value_or("")); }

}  // namespace orvane_test
