/*
 * Reads a configuration file, parses it as JSON and hands the root object to the reader for the
 * flavour, which collects the listeners to open. Entries of other kinds are passed over, but a
 * malformed inbound or an unusable port ends the reading with an error text. JSON parse exceptions
 * are caught and returned as such texts too.
 */
#include "document.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace fake_core {
namespace {

// Accepts only whole numbers from 1 to 65535. The text "1080" is refused, and so is the null that
// callers pass for a missing key.
std::expected<std::uint16_t, std::string> port_of(const nlohmann::json& value) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0 || value.get<std::uint64_t>() > 65535) {
    return std::unexpected("invalid port");
  }
  return static_cast<std::uint16_t>(value.get<std::uint64_t>());
}

// Gives an empty string both for a missing key and for a value that is not text.
std::string text_of(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// "127.0.0.1:10813" -> 10813.
std::expected<std::uint16_t, std::string> port_of_listen_text(const std::string& listen) {
  auto colon = listen.rfind(':');
  if (colon == std::string::npos) return std::unexpected("invalid metrics listen address");
  try {
    unsigned long port = std::stoul(listen.substr(colon + 1));
    if (port == 0 || port > 65535) return std::unexpected("invalid metrics port");
    return static_cast<std::uint16_t>(port);
  } catch (const std::exception&) {
    return std::unexpected("invalid metrics listen address");
  }
}

std::expected<Document, std::string> read_xray(const nlohmann::json& root) {
  Document document;
  // The contains test must come first: operator[] on a const object requires the key to exist.
  document.stats = root.contains("stats") && root["stats"].is_object();
  // Metrics are served either on an address of their own or through the inbound that carries this
  // tag.
  std::string metrics_tag;
  if (auto metrics = root.find("metrics"); metrics != root.end() && metrics->is_object()) {
    metrics_tag = text_of(*metrics, "tag");
    if (std::string listen = text_of(*metrics, "listen"); !listen.empty()) {
      auto port = port_of_listen_text(listen);
      if (!port) return std::unexpected(port.error());
      document.listeners.push_back({*port, ListenerRole::Metrics, metrics_tag, "metrics"});
      // With its own listener in place, an inbound of the same tag must not become a second
      // metrics listener.
      metrics_tag.clear();
    }
  }
  if (auto inbounds = root.find("inbounds"); inbounds != root.end() && inbounds->is_array()) {
    for (const auto& inbound : *inbounds) {
      if (!inbound.is_object()) return std::unexpected("inbound is not an object");
      std::string protocol = text_of(inbound, "protocol");
      std::string tag = text_of(inbound, "tag");
      bool serves_metrics = !metrics_tag.empty() && tag == metrics_tag;
      // An inbound of another protocol is kept only if it serves metrics. Skipping comes before
      // the port check, so its port may be missing or invalid.
      if (protocol != "socks" && protocol != "http" && !serves_metrics) continue;
      auto port = port_of(inbound.value("port", nlohmann::json()));
      if (!port) return std::unexpected(port.error());
      document.listeners.push_back(
          {*port, serves_metrics ? ListenerRole::Metrics : ListenerRole::Proxy, tag, protocol});
    }
  }
  if (auto outbounds = root.find("outbounds"); outbounds != root.end() && outbounds->is_array()) {
    for (const auto& outbound : *outbounds) {
      // An outbound without a tag still adds an empty string, which keeps the later ones in
      // position.
      if (outbound.is_object()) document.outbound_tags.push_back(text_of(outbound, "tag"));
    }
  }
  return document;
}

std::expected<Document, std::string> read_singbox(const nlohmann::json& root) {
  Document document;
  if (auto inbounds = root.find("inbounds"); inbounds != root.end() && inbounds->is_array()) {
    for (const auto& inbound : *inbounds) {
      if (!inbound.is_object()) return std::unexpected("inbound is not an object");
      std::string type = text_of(inbound, "type");
      // A tun inbound opens no port, so it only sets the flag.
      if (type == "tun") {
        document.tun = true;
        continue;
      }
      if (type != "mixed" && type != "socks" && type != "http") continue;
      auto port = port_of(inbound.value("listen_port", nlohmann::json()));
      if (!port) return std::unexpected(port.error());
      document.listeners.push_back({*port, ListenerRole::Proxy, text_of(inbound, "tag"), type});
    }
  }
  return document;
}

}  // namespace

std::expected<Document, std::string> read_document(const std::string& path, Flavour flavour) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::unexpected("open " + path + ": no such file or directory");
  std::stringstream content;
  content << file.rdbuf();
  nlohmann::json root;
  try {
    root = nlohmann::json::parse(content.str());
  } catch (const nlohmann::json::exception& error) {
    return std::unexpected(std::string("decode config: ") + error.what());
  }
  // A bare array or number is valid JSON and gets past the parser, so it is refused here.
  if (!root.is_object()) return std::unexpected("decode config: not an object");
  return flavour == Flavour::Xray ? read_xray(root) : read_singbox(root);
}

}  // namespace fake_core
