#include "tests/core/connection/connection_fixture.h"

#include <algorithm>

#include "tests/core/connection/golden.h"

namespace orvane_test {

ConnectionFixture::ConnectionFixture()
    : check_server([this](httplib::Server& server) {
        server.Get("/generate_204", [this](const httplib::Request&, httplib::Response& response) {
          // Counted before the delay, while check_answers is counted after it, so the difference
          // tells how many checks are still being held.
          ++check_requests;
          if (check_delay_ms > 0) check_server.wait_for_stop(std::chrono::milliseconds(check_delay_ms.load()));
          response.status = check_status;
          ++check_answers;
        });
      }),
      check_url("ORVANE_CONNECTIVITY_CHECK_URL", check_server.url("/generate_204")) {
  install_fake_core(dir / "bin" / "xray");
  install_fake_core(dir / "bin" / "sing-box");
  settings = standard_core_settings();
  settings.socks_port = socks_port.port();
  settings.http_port = http_port.port();
  // Looks into dns at each call, so a test can change the answers between two connects. The port
  // is ignored.
  resolver = [this](const std::string& host, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    auto found = dns.find(host);
    if (found == dns.end()) return std::unexpected("host not found");
    return found->second;
  };
}

vpn_core::Profile ConnectionFixture::server_profile(const std::string& host) {
  vpn_core::Profile p;
  p.id = vpn_core::Uuid::random_v4();
  p.name = "test";
  p.address = host;
  p.port = 443;
  p.protocol = vpn_core::Vless{"b831381d-6324-4d53-ad4f-8cda48b30811", std::nullopt, std::nullopt};
  p.stream.security = vpn_core::Security::Tls;
  return p;
}

vpn_core::Result<void> ConnectionFixture::connect(const vpn_core::Profile& to) {
  return vpn_core::connect_profile(*manager, to, settings, resolver);
}

vpn_core::Status ConnectionFixture::wait_for_status(const std::function<bool(const vpn_core::Status&)>& predicate,
                                                    std::chrono::milliseconds limit) {
  auto receiver = manager->subscribe_status();
  auto found = receiver.wait_for(predicate, limit);
  // A timeout is not reported as such: the caller has to test the returned status.
  return found ? *found : manager->current_status();
}

vpn_core::Status ConnectionFixture::wait_for_check() {
  using vpn_core::CheckState;
  return wait_for_status([](const vpn_core::Status& status) {
    return status.check.kind == CheckState::Kind::Ok || status.check.kind == CheckState::Kind::Failed ||
           status.state.kind != vpn_core::ConnectionState::Kind::Connected;
  });
}

bool ConnectionFixture::core_said(const std::string& source, const std::string& part) {
  return eventually([&] {
    // Called for its effect: without a text it moves the waiting lines into received_ and returns
    // at once.
    app_lines();
    return std::any_of(received_.begin(), received_.end(), [&](const vpn_core::LogLine& line) {
      return line.source == source && line.text.find(part) != std::string::npos;
    });
  });
}

std::vector<vpn_core::LogLine> ConnectionFixture::app_lines(const std::string& until, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  auto seen = [&] {
    for (const auto& line : received_) {
      if (line.source == "app" && line.text.find(until) != std::string::npos) return true;
    }
    return false;
  };
  while (true) {
    // Without a text this only drains what is there. With one it waits in 50 ms steps, and the
    // text and deadline are checked only when no line came, so lines already queued are taken too.
    auto line = until.empty() ? log_receiver.try_recv() : log_receiver.recv(std::chrono::milliseconds(50));
    if (line) {
      received_.push_back(*line);
      continue;
    }
    // Lagging means some lines were lost, but the receiver can still be read.
    if (line.error().kind == vpn_core::RecvError::Kind::Lagged) continue;
    if (until.empty() || seen() || std::chrono::steady_clock::now() >= deadline) break;
  }
  std::vector<vpn_core::LogLine> app;
  for (const auto& line : received_) {
    if (line.source == "app") app.push_back(line);
  }
  return app;
}

std::vector<std::string> ConnectionFixture::texts(const std::vector<vpn_core::LogLine>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(line.text);
  return out;
}

std::uint32_t ConnectionFixture::xray_pid() {
  auto state = manager->lock_state();
  // 0 stands for no running Xray.
  return state->xray ? state->xray->child().pid() : 0;
}

}  // namespace orvane_test
