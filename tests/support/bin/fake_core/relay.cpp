#include "relay.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "net.h"
#include "output.h"

namespace fake_core {
namespace {

constexpr std::size_t kMaxRequestHead = 16 * 1024;

std::atomic<unsigned> next_connection_id{1000};

struct Destination {
  std::string host;
  std::uint16_t port = 0;
};

void log_connection(unsigned id, Level level, const std::string& text) {
  log_line(level, "[" + std::to_string(id) + "] " + text);
}

void relay_to(int client, const Destination& destination, unsigned id, const char* proxy, auto&& on_connected,
              auto&& on_refused) {
  log_connection(
      id, Level::Info,
      std::string(proxy) + ": TCP Connect request to tcp:" + destination.host + ":" + std::to_string(destination.port));
  int target = connect_loopback(destination.host, destination.port);
  if (target < 0) {
    log_connection(id, Level::Info,
                   std::string("app/proxyman/outbound: failed to process outbound traffic > ") + proxy +
                       ": destination refused tcp:" + destination.host + ":" + std::to_string(destination.port));
    on_refused();
    return;
  }
  if (on_connected(target)) {
    relay_both_ways(client, target);
    log_connection(id, Level::Info,
                   std::string("app/proxyman/inbound: connection ends > ") + proxy + ": connection upload closed");
  }
  close(target);
}

// RFC 1928 with method 0 only.
void serve_socks(int client, unsigned id) {
  unsigned char greeting[2];
  if (!read_exact(client, greeting, 2) || greeting[0] != 5) return;
  unsigned char methods[255];
  if (!read_exact(client, methods, greeting[1])) return;
  bool no_auth = false;
  for (int index = 0; index < greeting[1]; ++index) no_auth = no_auth || methods[index] == 0;
  if (!write_all(client, no_auth ? std::string_view("\x05\x00", 2) : std::string_view("\x05\xff", 2)) || !no_auth) {
    return;
  }
  unsigned char request[4];
  if (!read_exact(client, request, 4) || request[0] != 5) return;
  Destination destination;
  if (request[3] == 1) {
    unsigned char address[4];
    if (!read_exact(client, address, 4)) return;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, address, text, sizeof text);
    destination.host = text;
  } else if (request[3] == 4) {
    unsigned char address[16];
    if (!read_exact(client, address, 16)) return;
    char text[INET6_ADDRSTRLEN];
    inet_ntop(AF_INET6, address, text, sizeof text);
    destination.host = text;
  } else if (request[3] == 3) {
    unsigned char length = 0;
    if (!read_exact(client, &length, 1)) return;
    destination.host.resize(length);
    if (!read_exact(client, destination.host.data(), length)) return;
  } else {
    write_all(client, std::string_view("\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    return;
  }
  unsigned char port[2];
  if (!read_exact(client, port, 2)) return;
  destination.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);
  if (request[1] != 1) {
    write_all(client, std::string_view("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10));
    return;
  }
  relay_to(
      client, destination, id, "proxy/socks",
      [&](int) { return write_all(client, std::string_view("\x05\x00\x00\x01\x7f\x00\x00\x01\x00\x00", 10)); },
      [&] { write_all(client, std::string_view("\x05\x02\x00\x01\x00\x00\x00\x00\x00\x00", 10)); });
}

std::optional<std::string> read_request_head(int client) {
  std::string head;
  char byte = 0;
  while (head.size() < kMaxRequestHead) {
    if (recv(client, &byte, 1, 0) != 1) return std::nullopt;
    head.push_back(byte);
    if (head.ends_with("\r\n\r\n")) return head;
  }
  return std::nullopt;
}

// "host:port", "[v6]:port" or "host" with the default port.
std::optional<Destination> parse_authority(std::string authority, std::uint16_t default_port) {
  Destination destination{std::move(authority), default_port};
  std::string& text = destination.host;
  std::size_t colon = std::string::npos;
  if (text.starts_with("[")) {
    auto close_bracket = text.find(']');
    if (close_bracket == std::string::npos) return std::nullopt;
    if (close_bracket + 1 < text.size() && text[close_bracket + 1] == ':') colon = close_bracket + 1;
  } else {
    colon = text.rfind(':');
  }
  if (colon != std::string::npos) {
    try {
      unsigned long port = std::stoul(text.substr(colon + 1));
      if (port == 0 || port > 65535) return std::nullopt;
      destination.port = static_cast<std::uint16_t>(port);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    text.resize(colon);
  }
  if (text.starts_with("[") && text.ends_with("]")) text = text.substr(1, text.size() - 2);
  return destination;
}

void serve_http(int client, unsigned id) {
  auto head = read_request_head(client);
  if (!head) return;
  auto line_end = head->find("\r\n");
  std::string request_line = head->substr(0, line_end);
  auto first_space = request_line.find(' ');
  auto second_space = request_line.rfind(' ');
  if (first_space == std::string::npos || second_space == first_space) {
    write_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    return;
  }
  std::string method = request_line.substr(0, first_space);
  std::string target = request_line.substr(first_space + 1, second_space - first_space - 1);
  std::string version = request_line.substr(second_space + 1);
  auto refuse = [&] { write_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); };

  if (method == "CONNECT") {
    auto destination = parse_authority(target, 443);
    if (!destination) return refuse();
    relay_to(
        client, *destination, id, "proxy/http",
        [&](int) { return write_all(client, "HTTP/1.1 200 Connection established\r\n\r\n"); }, refuse);
    return;
  }
  if (!target.starts_with("http://")) return refuse();
  std::string rest = target.substr(7);
  auto slash = rest.find('/');
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  auto destination = parse_authority(rest.substr(0, slash), 80);
  if (!destination) return refuse();
  // The request goes on in origin form; one request per connection keeps the relay a plain byte copy.
  std::string forwarded = method + " " + path + " " + version + "\r\n";
  std::string headers = head->substr(line_end + 2);
  std::size_t position = 0;
  while (position < headers.size()) {
    auto end = headers.find("\r\n", position);
    std::string header = headers.substr(position, end - position);
    position = end + 2;
    if (header.empty()) break;
    std::string lower;
    for (char c : header) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower.starts_with("proxy-connection:") || lower.starts_with("connection:")) continue;
    forwarded += header + "\r\n";
  }
  forwarded += "Connection: close\r\n\r\n";
  relay_to(
      client, *destination, id, "proxy/http", [&](int destination_fd) { return write_all(destination_fd, forwarded); },
      refuse);
}

}  // namespace

void serve_proxy_connection(int client) {
  unsigned id = next_connection_id++;
  unsigned char first = 0;
  if (recv(client, &first, 1, MSG_PEEK) == 1) {
    if (first == 5) {
      serve_socks(client, id);
    } else {
      serve_http(client, id);
    }
  }
  close(client);
}

}  // namespace fake_core
