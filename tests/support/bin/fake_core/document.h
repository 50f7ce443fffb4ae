#pragma once
// What the stand-in core takes from the document it is given: the ports to open, what each serves, and the
// outbound tags its metrics report.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace fake_core {

enum class Flavour { Xray, SingBox };

enum class ListenerRole { Proxy, Metrics };

struct Listener {
  std::uint16_t port = 0;
  ListenerRole role = ListenerRole::Proxy;
  std::string tag;
  std::string protocol;
};

struct Document {
  std::vector<Listener> listeners;
  // Xray keeps traffic counters only with a "stats" object in the document.
  bool stats = false;
  std::vector<std::string> outbound_tags;
  bool tun = false;
};

// Reads an Xray document (inbounds[].port/protocol, metrics) or a sing-box document (inbounds[].type/listen_port).
// The failure text is what the core would print before exiting.
std::expected<Document, std::string> read_document(const std::string& path, Flavour flavour);

}  // namespace fake_core
