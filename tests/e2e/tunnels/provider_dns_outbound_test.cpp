// A provider's dns outbound aimed at the user's machine: the DNS traffic that routing sends it goes to its "address"
// and "port", whatever the query asked for. Debian's v2ray, whose configuration reader is the Xray core's, runs the
// document as the client core in a network namespace of the test's own, beside two listeners that count what they
// accept: the machine's, on 127.0.0.5, which the dns outbound names, and the DNS server the query asks for, on
// 127.0.0.6 at the same port. As the provider wrote it, a TXT query through the SOCKS inbound reaches the machine's
// listener; as the program writes it, the same query takes the same outbound to the server it asked for.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/loopback_address.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/provider_document_run.h"
#include "tests/support/lib/raw_http_server.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using vpn_core::Json;

constexpr const char* kMachineAddress = "127.0.0.5";
constexpr const char* kAskedServerAddress = "127.0.0.6";
constexpr std::array<std::uint8_t, 4> kAskedServer = {127, 0, 0, 6};

// The provider's document: its own SOCKS inbound on `socks_port` (which the program replaces by its own), a server,
// and a dns outbound aimed at the machine's listener, to which the listeners' port is routed.
Json dns_outbound_document(std::uint16_t socks_port, std::uint16_t listener_port) {
  Json document = Json::parse(R"({
    "log": {"loglevel": "warning", "access": "none"},
    "inbounds": [{"protocol": "socks", "listen": "127.0.0.1", "tag": "socks-in", "settings": {"auth": "noauth"}}],
    "outbounds": [
      {"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address": "203.0.113.1", "port": 443,
                                                                    "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
      {"protocol": "dns", "tag": "dns-out", "settings": {"address": "127.0.0.5", "network": "tcp"}}],
    "routing": {"rules": [{"type": "field", "outboundTag": "dns-out"}]}
  })");
  document["inbounds"][0]["port"] = socks_port;
  document["outbounds"][1]["settings"]["port"] = listener_port;
  document["routing"]["rules"][0]["port"] = std::to_string(listener_port);
  return document;
}

bool send_all(int fd, const std::vector<std::uint8_t>& bytes) {
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// A connection through the SOCKS inbound to the asked server at the port, which carries one TXT query for
// "probe.test" (DNS over TCP) and stays open until the object goes, so that the core's outbound has its time.
class TxtQueryThroughSocks {
 public:
  TxtQueryThroughSocks(std::uint16_t socks_port, std::uint16_t server_port)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in proxy = loopback_address(socks_port);
    std::array<std::uint8_t, 10> reply{};
    const std::vector<std::uint8_t> connect_request = {0x05,
                                                       0x01,
                                                       0x00,
                                                       0x01,
                                                       kAskedServer[0],
                                                       kAskedServer[1],
                                                       kAskedServer[2],
                                                       kAskedServer[3],
                                                       static_cast<std::uint8_t>(server_port >> 8),
                                                       static_cast<std::uint8_t>(server_port & 0xff)};
    // Header (id, recursion desired, one question), then "probe.test", type TXT (16), class IN.
    const std::vector<std::uint8_t> query = {0x00, 28,   0x12, 0x34, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,
                                             0x00, 0x00, 0x00, 0x00, 5,    'p',  'r',  'o',  'b',  'e',
                                             4,    't',  'e',  's',  't',  0,    0x00, 16,   0x00, 0x01};
    if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&proxy), sizeof proxy) != 0) {
      failure_ = "no connection to the SOCKS inbound";
    } else if (!send_all(fd_, {0x05, 0x01, 0x00}) || ::recv(fd_, reply.data(), 2, MSG_WAITALL) != 2 ||
               reply[1] != 0x00) {
      failure_ = "the SOCKS inbound refused the greeting";
    } else if (!send_all(fd_, connect_request) || ::recv(fd_, reply.data(), 10, MSG_WAITALL) != 10 ||
               reply[1] != 0x00) {
      failure_ = "the SOCKS inbound refused the connection";
    } else if (!send_all(fd_, query)) {
      failure_ = "the query could not be sent";
    }
  }
  ~TxtQueryThroughSocks() {
    if (fd_ >= 0) ::close(fd_);
  }
  TxtQueryThroughSocks(const TxtQueryThroughSocks&) = delete;
  TxtQueryThroughSocks& operator=(const TxtQueryThroughSocks&) = delete;

  // Empty when the query went out.
  const std::string& failure() const { return failure_; }

 private:
  int fd_;
  std::string failure_;
};

TEST(ProviderDnsOutbound, TheProgramsDocumentNoLongerSendsDnsToTheMachine) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  RawHttpServer machine([](const std::string&) { return std::string(); }, kMachineAddress);
  RawHttpServer asked_server([](const std::string&) { return std::string(); }, kAskedServerAddress, machine.port());
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  ReservedPort provider_socks_port;
  const Json provider = dns_outbound_document(provider_socks_port.port(), machine.port());

  {
    // As the provider wrote it, run as it stands.
    const auto core = run_as_written(data.path(), provider, provider_socks_port.port());
    ASSERT_TRUE(core) << core.error().message();
    const TxtQueryThroughSocks query(provider_socks_port.port(), machine.port());
    EXPECT_EQ(query.failure(), "");
    EXPECT_TRUE(eventually([&] { return machine.connections() == 1; }));
    EXPECT_EQ(asked_server.connections(), 0);
  }
  ASSERT_EQ(machine.connections(), 1) << "the provider's dns outbound must reach the machine for the rest to show";

  ProgramConnection program(data.path());
  const auto connected = program.connect(provider);
  ASSERT_TRUE(connected) << connected.error().message();
  const Json written = vpn_core::parse_json(read_text(vpn_core::xray_config_path(data.path())).value()).value();
  EXPECT_EQ(written.at("outbounds").at(1).at("settings"), Json({{"network", "tcp"}, {"port", machine.port()}}))
      << written.dump();

  const TxtQueryThroughSocks query(program.settings.socks_port, machine.port());
  EXPECT_EQ(query.failure(), "");
  EXPECT_TRUE(eventually([&] { return asked_server.connections() == 1; }));
  EXPECT_EQ(machine.connections(), 1);
}

}  // namespace
}  // namespace orvane_test
