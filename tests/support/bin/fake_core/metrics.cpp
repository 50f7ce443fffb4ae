#include "metrics.h"

#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "counters.h"
#include "net.h"

namespace fake_core {
namespace {

// Traffic without a routing rule leaves through the first outbound, so its tag carries the relayed bytes.
nlohmann::json vars_document(const Document& document) {
  nlohmann::json vars = {{"cmdline", {"xray", "run"}}, {"memstats", nlohmann::json::object()}};
  if (!document.stats) return vars;
  nlohmann::json outbound = nlohmann::json::object();
  for (std::size_t index = 0; index < document.outbound_tags.size(); ++index) {
    const std::string& tag = document.outbound_tags[index];
    if (tag.empty() || outbound.contains(tag)) continue;
    bool first = index == 0;
    outbound[tag] = {{"uplink", first ? uplink_total() : 0}, {"downlink", first ? downlink_total() : 0}};
  }
  vars["stats"] = {{"inbound", nlohmann::json::object()}, {"outbound", outbound}};
  return vars;
}

}  // namespace

void serve_metrics_connection(int client, const Document& document) {
  std::string head;
  char buffer[1024];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
    ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<std::size_t>(got));
  }
  if (head.starts_with("GET /debug/vars ") || head.starts_with("GET /debug/vars/ ")) {
    std::string body = vars_document(document).dump();
    write_all(client, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  } else {
    write_all(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  close(client);
}

}  // namespace fake_core
