#include "core/connection/outside_document/routing_loops.h"

#include <optional>
#include <string>

#include "core/base/char_prefix.h"
#include "core/connection/outside_document/document_routing.h"

namespace vpn_core {
namespace {

std::string quoted_tag(const std::optional<std::string>& tag) {
  return "«" + quoted_input(tag.value_or(std::string())) + "»";
}

}  // namespace

Result<void> refuse_routing_loops(const Json& document) {
  const DocumentRouting routing(document);
  const auto looping = routing.looping_outbound();
  if (!looping) return {};
  const auto& tag = routing.tag_of(*looping);
  const bool tagged = tag && !tag->empty();
  if (const auto& inbound_tag = routing.loopback_tag_of(*looping)) {
    const std::string name = tagged ? "loopback " + quoted_tag(tag) : "loopback без тега";
    return std::unexpected(errors::UnusableProfile{
        "в конфиге провайдера исходящее подключение " + name +
        " возвращает запрос в маршрутизацию под входящим тегом " + quoted_tag(inbound_tag) +
        ", и правила снова приводят его к этому же подключению — Xray зациклится, такой конфиг не запускается"});
  }
  return std::unexpected(errors::UnusableProfile{
      "в конфиге провайдера исходящее подключение " + (tagged ? quoted_tag(tag) : std::string("без тега")) +
      " подключается к своему серверу через цепочку dialerProxy или proxySettings, которая снова приводит к нему "
      "самому — Xray зациклится, такой конфиг не запускается"});
}

}  // namespace vpn_core
