/*
 * Runs a real v2ray process as the far end of a tunnel and produces the matching client profile.
 * The constructor writes a JSON configuration for the chosen protocol into a scratch folder,
 * starts the binary and waits until its port accepts connections. Traffic leaves through a
 * redirect to one fixed target, while the access log shows which destination the client asked for.
 * Threads keep draining the console so that it can be quoted in failures. Helpers also locate the
 * binary and run a core's own configuration test on a document.
 */
#include "tests/support/lib/v2ray_server.h"

#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/base/uuid.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/test_paths.h"

namespace orvane_test {

using vpn_core::Json;

namespace {

// Granted separately after the soft stop and after the kill, so stopping may take up to about 10
// s.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr std::size_t kMaxKeptOutput = 64 * 1024;
// Shared by the server's configuration and the client profile, since both ends must use the same
// path.
constexpr std::string_view kWebSocketPath = "/tunnel";

// Any kind other than AES-128-GCM yields the ChaCha20 name, so call it for the two Shadowsocks
// kinds only.
std::string_view shadowsocks_method(TunnelKind kind) {
  return kind == TunnelKind::ShadowsocksAes128Gcm ? "aes-128-gcm" : "chacha20-ietf-poly1305";
}

}  // namespace

std::string_view tunnel_kind_name(TunnelKind kind) {
  switch (kind) {
    case TunnelKind::VmessTcp:
      return "vmess_tcp";
    case TunnelKind::VlessWsTls:
      return "vless_ws_tls";
    case TunnelKind::TrojanTls:
      return "trojan_tls";
    case TunnelKind::ShadowsocksAes128Gcm:
      return "shadowsocks_aes_128_gcm";
    case TunnelKind::ShadowsocksChacha20:
      return "shadowsocks_chacha20_ietf_poly1305";
  }
  return "unknown";
}

bool tunnel_uses_tls(TunnelKind kind) { return kind == TunnelKind::VlessWsTls || kind == TunnelKind::TrojanTls; }

// An empty variable counts as unset and gives the default path.
std::filesystem::path v2ray_binary() {
  const char* configured = std::getenv("ORVANE_TEST_V2RAY");
  return configured != nullptr && *configured != '\0' ? configured : "/usr/bin/v2ray";
}

bool v2ray_available() { return access(v2ray_binary().c_str(), X_OK) == 0; }

// Any non-empty value counts, even "false" or "0".
bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Missing parent folders are created, but create_symlink throws if the target itself already
// exists.
void install_v2ray_as_xray(const std::filesystem::path& target) {
  std::filesystem::create_directories(target.parent_path());
  std::filesystem::create_symlink(support_bin_dir() / "v2ray_as_xray", target);
}

namespace {

// Call it only after the child has exited: the stop is requested before the first read, so it does
// not wait for more output.
std::string read_ended_pipe(platform::PipeReader& reader) {
  std::stop_source ended;  // the child has ended: hand out what the pipe holds, then End
  ended.request_stop();
  std::string text, line;
  std::error_code error;
  while (reader.read_line(line, ended.get_token(), error) == platform::PipeReader::Outcome::Line) text += line;
  return text;
}

}  // namespace

// Returns the core's exit code with its stdout followed by its stderr. A code of -1 means that it
// could not start, did not end within the limit, or ended without an exit code.
DocumentCheck check_document_with_core(const std::filesystem::path& exe, const std::filesystem::path& document,
                                       const std::filesystem::path& asset_dir) {
  auto child = platform::ChildProcess::spawn(
      {exe, {"run", "-test", "-c", document.string()}, asset_dir, {{"V2RAY_LOCATION_ASSET", asset_dir.string()}}});
  if (!child) return {-1, "could not start " + exe.string() + ": " + child.error().message()};
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  auto exited = child->wait_for(kEventLimit);
  // Two layers: the outer one is empty when waiting failed, the inner one when the time ran out.
  if (!exited || !exited->has_value()) return {-1, exe.string() + " -test did not end"};
  std::string output = (out ? read_ended_pipe(*out) : "") + (err ? read_ended_pipe(*err) : "");
  return {(*exited)->code.value_or(-1), std::move(output)};
}

// The running v2ray with its console output drained into a bounded buffer (a full pipe would stall it).
struct V2rayServer::Process {
  platform::ChildProcess child;
  mutable std::mutex mutex;
  std::string output;
  // Declared last so that it is destroyed first: the threads are stopped and joined before the
  // buffer and mutex they use go away.
  std::vector<std::jthread> readers;

  explicit Process(platform::ChildProcess started) : child(std::move(started)) {
    std::optional<platform::PipeReader> pipes[] = {child.take_stdout(), child.take_stderr()};
    for (auto& pipe : pipes) {
      if (!pipe) continue;
      readers.emplace_back([this, reader = std::move(*pipe)](std::stop_token stop) mutable {
        std::string line;
        std::error_code error;
        while (reader.read_line(line, stop, error) == platform::PipeReader::Outcome::Line) {
          std::lock_guard lock(mutex);
          // A line that would pass the limit is dropped whole, but reading goes on. With 65530
          // bytes kept, a 10-byte line is skipped while a later 6-byte one still fits, making
          // exactly 65536.
          if (output.size() + line.size() <= kMaxKeptOutput) output += line;
        }
      });
    }
  }

  ~Process() {
    // Asks politely first; a failed request, a failed wait or a timeout all lead to the kill
    // below.
    if (child.soft_stop() && child.wait_for(kStopGrace).value_or(std::nullopt)) return;
    (void)child.kill();
    (void)child.wait_for(kStopGrace);
  }

  std::string text() const {
    std::lock_guard lock(mutex);
    return output;
  }
};

V2rayServer::V2rayServer(TunnelKind kind, std::string redirect_to, const TestCertificateAuthority* ca)
    : kind_(kind),
      port_(reservation_.port()),
      user_id_(vpn_core::Uuid::random_v4().to_string()),
      password_("pw-" + vpn_core::Uuid::random_v4().to_string()) {
  // Checked before anything starts, because the TLS settings below dereference `ca`.
  if (tunnel_uses_tls(kind) && ca == nullptr) throw std::invalid_argument("a TLS tunnel needs a certificate authority");

  Json inbound = {{"listen", "127.0.0.1"}, {"port", port_}, {"tag", "tunnel-in"}};
  Json stream = {{"network", "tcp"}, {"security", "none"}};
  switch (kind) {
    case TunnelKind::VmessTcp:
      inbound["protocol"] = "vmess";
      inbound["settings"] = {{"clients", Json::array({{{"alterId", 0}, {"id", user_id_}}})}};
      break;
    case TunnelKind::VlessWsTls:
      inbound["protocol"] = "vless";
      inbound["settings"] = {{"clients", Json::array({{{"id", user_id_}}})}, {"decryption", "none"}};
      stream["network"] = "ws";
      stream["wsSettings"] = {{"path", std::string(kWebSocketPath)}};
      break;
    case TunnelKind::TrojanTls:
      inbound["protocol"] = "trojan";
      inbound["settings"] = {{"clients", Json::array({{{"password", password_}}})}};
      break;
    case TunnelKind::ShadowsocksAes128Gcm:
    case TunnelKind::ShadowsocksChacha20:
      inbound["protocol"] = "shadowsocks";
      inbound["settings"] = {
          {"method", std::string(shadowsocks_method(kind))}, {"network", "tcp,udp"}, {"password", password_}};
      break;
  }
  // Applied after the switch, so the TLS kinds share one block and the WebSocket settings made
  // above are kept.
  if (tunnel_uses_tls(kind)) {
    stream["security"] = "tls";
    stream["tlsSettings"] = {{"certificates", Json::array({{{"certificateFile", ca->server().certificate.string()},
                                                            {"keyFile", ca->server().private_key.string()}}})},
                             {"serverName", std::string(kTunnelServerName)}};
  }
  inbound["streamSettings"] = std::move(stream);

  // The freedom outbound's redirect sends every connection to `redirect_to`, whatever host the
  // client named. The "info" level concerns the error log; accepted requests go to the access log
  // that wait_for_access searches.
  const Json document = {
      {"inbounds", Json::array({std::move(inbound)})},
      {"log",
       {{"access", (dir_ / "access.log").string()}, {"error", (dir_ / "error.log").string()}, {"loglevel", "info"}}},
      {"outbounds",
       Json::array(
           {{{"protocol", "freedom"}, {"settings", {{"redirect", std::move(redirect_to)}}}, {"tag", "redirect"}}})},
  };
  const auto config = dir_ / "server.json";
  write_text(config, vpn_core::to_pretty_json(document));

  auto child = platform::ChildProcess::spawn({v2ray_binary(), {"-config", config.string()}, dir_.path(), {}});
  if (!child) throw std::runtime_error("cannot start " + v2ray_binary().string() + ": " + child.error().message());
  // Stored before the wait below so that diagnostics() can quote the console, and so that a throw
  // there still stops the child through ~Process.
  process_ = std::make_unique<Process>(std::move(*child));

  const auto deadline = std::chrono::steady_clock::now() + kEventLimit;
  while (!platform::loopback_port_accepts(port_, std::chrono::milliseconds(500))) {
    // Noticing an early exit reports a rejected configuration at once instead of after the whole
    // limit. A failed try_wait counts as still running.
    const bool ended = process_->child.try_wait().value_or(std::nullopt).has_value();
    if (ended || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the v2ray server did not come up:\n" + diagnostics());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Defaulted here because Process is complete only in this file, and unique_ptr needs the full type
// to delete it.
V2rayServer::~V2rayServer() = default;

// Mirrors the constructor's switch: a change to credentials, method or transport there needs the
// same change here. Each call gives the profile a new id.
vpn_core::Profile V2rayServer::client_profile() const {
  vpn_core::Profile profile;
  profile.id = vpn_core::Uuid::random_v4();
  profile.name = std::string("v2ray ") + std::string(tunnel_kind_name(kind_));
  profile.address = "::ffff:127.0.0.1";
  profile.port = port_;
  switch (kind_) {
    case TunnelKind::VmessTcp:
      profile.protocol = vpn_core::Vmess{user_id_, 0, "aes-128-gcm"};
      break;
    case TunnelKind::VlessWsTls:
      profile.protocol = vpn_core::Vless{user_id_, std::nullopt, std::nullopt};
      profile.stream.network = vpn_core::Network::Ws;
      profile.stream.path = std::string(kWebSocketPath);
      profile.stream.host = std::string(kTunnelServerName);
      break;
    case TunnelKind::TrojanTls:
      profile.protocol = vpn_core::Trojan{password_};
      break;
    case TunnelKind::ShadowsocksAes128Gcm:
    case TunnelKind::ShadowsocksChacha20:
      profile.protocol = vpn_core::Shadowsocks{std::string(shadowsocks_method(kind_)), password_};
      break;
  }
  if (tunnel_uses_tls(kind_)) {
    profile.stream.security = vpn_core::Security::Tls;
    // The profile dials an IP address, so the server name for TLS has to be given separately.
    profile.stream.sni = std::string(kTunnelServerName);
  }
  return profile;
}

// A log that cannot be read, such as one not yet created, gives an empty string, so polling may
// begin early.
std::string V2rayServer::access_log() const { return read_text(dir_ / "access.log").value_or(""); }

// Searches the whole log again every 20 ms, so an entry from before the call also counts. The
// search comes before the deadline test, so even a zero limit checks once.
bool V2rayServer::wait_for_access(std::string_view host_and_port, std::chrono::milliseconds limit) const {
  const std::string wanted = "accepted tcp:" + std::string(host_and_port);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (access_log().find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Also used for the constructor's own failure message, when the error log may not exist yet; it
// then appears as empty.
std::string V2rayServer::diagnostics() const {
  return "error log:\n" + read_text(dir_ / "error.log").value_or("") + "\nconsole:\n" +
         (process_ ? process_->text() : std::string());
}

}  // namespace orvane_test
