/*
 * Turns the routing analysis of DocumentRouting into a refusal: when it finds a loopback that can
 * loop, the error names that outbound and the inbound tag under which it returns requests;
 * otherwise the result is success.
 */
#include "core/connection/outside_document/looping_loopback.h"

#include <optional>
#include <string>

#include "core/base/char_prefix.h"
#include "core/connection/outside_document/document_routing.h"

namespace vpn_core {

Result<void> refuse_looping_loopback(const Json& document) {
  const DocumentRouting routing(document);
  const auto loopback = routing.looping_loopback();
  if (!loopback) return {};
  auto quoted_tag = [](const std::optional<std::string>& tag) {
    return "«" + quoted_input(tag.value_or(std::string())) + "»";
  };
  const auto& tag = routing.tag_of(*loopback);
  // An absent tag and an empty one are reported alike, as an outbound without a tag.
  const std::string name = tag && !tag->empty() ? "loopback " + quoted_tag(tag) : "loopback без тега";
  return std::unexpected(errors::UnusableProfile{
      "в конфиге провайдера исходящее подключение " + name + " возвращает запрос в маршрутизацию под входящим тегом " +
      quoted_tag(routing.loopback_tag_of(*loopback)) +
      ", и правила снова приводят его к этому же подключению — Xray зациклится, такой конфиг не запускается"});
}

}  // namespace vpn_core
