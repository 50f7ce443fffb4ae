/*
 * Shields callers from the event sink: an empty one returns at once, and what it throws ends in a
 * debug record.
 */
#include "core/app/events.h"

#include <exception>

#include "core/base/log.h"

namespace vpn_core {

void emit_event(const EventSink& sink, std::string_view name, std::string_view payload_json) {
  if (!sink) return;
  try {
    sink(name, payload_json);
  } catch (const std::exception& error) {
    log::target("vpn_core::app")->debug("событие {} не отправлено err={}", name, error.what());
  } catch (...) {
    log::target("vpn_core::app")->debug("событие {} не отправлено", name);
  }
}

}  // namespace vpn_core
