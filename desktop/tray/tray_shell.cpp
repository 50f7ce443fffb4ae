/*
 * Sends one event through the sink. An empty sink is skipped, and a std::exception from it is
 * logged at debug level and goes no further, so the caller carries on.
 */
#include "desktop/tray/tray_shell.h"

#include "core/base/log.h"

namespace orvane {

void send_event(const vpn_core::EventSink& sink, std::string_view name, const vpn_core::OrderedJson& payload) {
  if (!sink) return;
  try {
    sink(name, payload);
  } catch (const std::exception& error) {
    vpn_core::log::target("orvane_lib")->debug("событие не отправлено name={} err={}", name, error.what());
  }
}

}  // namespace orvane
