#include "tests/core/connection/core_fixture.h"

#include "core/base/json.h"
#include "tests/support/lib/helper_failure.h"

namespace orvane_test {

// dir is declared before the two paths, so it already exists when they are built from it.
CoreFixture::CoreFixture() : xray_exe(dir / "bin" / "xray"), singbox_exe(dir / "bin" / "sing-box") {
  install_fake_core(xray_exe);
  install_fake_core(singbox_exe);
  std::filesystem::create_directories(dir / "configs");
}

std::filesystem::path CoreFixture::write_xray_document() {
  // The port is read at once, as the next emplace_back may move the elements. The reservations
  // stay in the vector for the life of the fixture.
  socks_port = reserved_ports.emplace_back().port();
  http_port = reserved_ports.emplace_back().port();
  vpn_core::Json document = {
      {"inbounds",
       {{{"listen", "127.0.0.1"}, {"port", socks_port}, {"protocol", "socks"}, {"tag", "socks-in"}},
        {{"listen", "127.0.0.1"}, {"port", http_port}, {"protocol", "http"}, {"tag", "http-in"}}}},
      {"outbounds", {{{"protocol", "freedom"}, {"tag", "proxy"}}}},
  };
  auto path = dir / "configs" / "xray.json";
  write_text(path, vpn_core::to_pretty_json(document));
  return path;
}

std::filesystem::path CoreFixture::write_singbox_document() {
  vpn_core::Json document = {{"inbounds", {{{"type", "tun"}, {"tag", "tun-in"}}}}};
  auto path = dir / "configs" / "singbox.json";
  write_text(path, vpn_core::to_pretty_json(document));
  return path;
}

// Each call picks new ports, so socks_port and http_port describe the latest document; save them
// before starting a second core.
vpn_core::Result<vpn_core::CoreProcess> CoreFixture::start_xray(const vpn_core::LogChannel& channel) {
  return vpn_core::spawn_core("xray", xray_exe, {"run", "-c", write_xray_document().string()}, dir.path(), channel);
}

vpn_core::Result<vpn_core::CoreProcess> CoreFixture::start_singbox(const vpn_core::LogChannel& channel) {
  return vpn_core::spawn_core("sing-box", singbox_exe, {"run", "-c", write_singbox_document().string()}, dir.path(),
                              channel);
}

// Only the SOCKS port is waited for. The result is dereferenced after each check, so this relies
// on helper_failed not returning.
vpn_core::CoreProcess CoreFixture::ready_xray(const vpn_core::LogChannel& channel) {
  auto core = start_xray(channel);
  if (!core) helper_failed("cannot start xray: " + core.error().message());
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyPort{socks_port});
  if (!ready) helper_failed("xray did not get ready: " + ready.error().message());
  return std::move(*core);
}

bool CoreFixture::wait_started(vpn_core::LogReceiver& receiver, const std::string& name) {
  // The source keeps the short name while the text has the display name: "xray" is awaited as
  // "core: Xray started", "sing-box" unchanged.
  std::string started = "core: " + std::string(name == "xray" ? "Xray" : name) + " started";
  auto lines = receive_until(receiver, [&](const vpn_core::LogLine& line) {
    return line.source == name && line.text.find(started) != std::string::npos;
  });
  // Checked again because the wait also ends at its limit, when the last line may be an unrelated
  // one.
  return !lines.empty() && lines.back().text.find(started) != std::string::npos;
}

std::vector<vpn_core::LogLine> CoreFixture::receive_until(vpn_core::LogReceiver& receiver,
                                                          const std::function<bool(const vpn_core::LogLine&)>& done,
                                                          std::chrono::milliseconds limit) {
  std::vector<vpn_core::LogLine> lines;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Short waits let the deadline be checked again when no lines arrive; the limit can be overrun
    // by about one such wait.
    auto line = receiver.recv(std::chrono::milliseconds(100));
    if (!line) {
      // A closed channel can deliver nothing more. Other receive errors, such as a wait that ran
      // out, only lead to another try.
      if (line.error().kind == vpn_core::RecvError::Kind::Closed) break;
      continue;
    }
    lines.push_back(*line);
    if (done(lines.back())) break;
  }
  return lines;
}

}  // namespace orvane_test
