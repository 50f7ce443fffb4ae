// The far end of the application suite, run as a child of the Node tests: real v2ray servers of four kinds on
// 127.0.0.1 (the same servers, certificates and redirect as the core's tunnel tests), the loopback web server they
// all redirect to, and two reserved local ports for the app's own inbounds.
//
// Once everything is up it prints one JSON line:
//   {"web":P, "ca":"<CA file>", "ports":[socks, http], "dirs":[...its temporary folders...],
//    "servers":[{"kind":"vmess_tcp","port":P,"profile":{...the client profile as stored...}}, ...]}
// and then answers one JSON line for each command line on stdin:
//   stop <kind>      stops that server                                   -> {"stopped":"<kind>"}
//   access <kind>    that server's access log                            -> {"log":"..."}
//   hosts            the Host header of every request the web server saw  -> {"hosts":[...]}
// End of input stops everything and removes the temporary folders, so the far end never outlives its test.

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/storage/record_text.h"
#include "tests/support/lib/loopback_server.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/test_tls.h"
#include "tests/support/lib/v2ray_server.h"

namespace {

using orvane_test::TunnelKind;
using vpn_core::Json;

constexpr TunnelKind kKinds[] = {TunnelKind::VmessTcp, TunnelKind::VlessWsTls, TunnelKind::TrojanTls,
                                 TunnelKind::ShadowsocksAes128Gcm};

void answer(const Json& reply) { std::cout << reply.dump() << std::endl; }

int run() {
  orvane_test::TestCertificateAuthority ca("DNS:" + std::string(orvane_test::kTunnelServerName));
  orvane_test::LoopbackServer web([](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("far end", "text/plain"); });
    s.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  });
  orvane_test::ReservedPort socks_port;
  orvane_test::ReservedPort http_port;

  std::map<std::string, std::unique_ptr<orvane_test::V2rayServer>, std::less<>> servers;
  Json listed = Json::array();
  Json dirs = Json::array({ca.directory().string()});
  for (TunnelKind kind : kKinds) {
    auto server = std::make_unique<orvane_test::V2rayServer>(kind, web.authority(), &ca);
    auto profile = vpn_core::parse_json(vpn_core::profile_to_json(server->client_profile()));
    if (!profile) throw std::runtime_error("the client profile does not read back");
    const std::string name(orvane_test::tunnel_kind_name(kind));
    listed.push_back({{"kind", name}, {"port", server->port()}, {"profile", std::move(*profile)}});
    dirs.push_back(server->directory().string());
    servers.emplace(name, std::move(server));
  }
  answer({{"web", web.port()},
          {"ca", ca.ca_certificate().string()},
          {"ports", Json::array({socks_port.port(), http_port.port()})},
          {"dirs", std::move(dirs)},
          {"servers", std::move(listed)}});

  std::string line;
  while (std::getline(std::cin, line)) {
    const auto space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    const auto found = servers.find(argument);
    if (command == "hosts") {
      Json hosts = Json::array();
      for (const auto& request : web.requests()) hosts.push_back(request.header("Host"));
      answer({{"hosts", std::move(hosts)}});
    } else if (command == "stop" && found != servers.end()) {
      found->second.reset();
      answer({{"stopped", argument}});
    } else if (command == "access" && found != servers.end() && found->second) {
      answer({{"log", found->second->access_log()}});
    } else {
      answer({{"error", "unknown command: " + line}});
    }
  }
  return 0;
}

}  // namespace

int main() {
  try {
    return run();
  } catch (const std::exception& error) {
    std::cerr << "far_end: " << error.what() << std::endl;
    return 1;
  }
}
