#include "behaviour.h"

#include <cstdlib>

namespace fake_core {
namespace {

std::optional<std::string> text_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Text that does not start with a number, or one too large for int, counts as unset, so the
// caller's default applies; "250ms" gives 250, because stoi stops at the first other character.
std::optional<int> number_variable(const char* name) {
  auto text = text_variable(name);
  if (!text) return std::nullopt;
  try {
    return std::stoi(*text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

Behaviour behaviour_from_environment(Flavour flavour) {
  Behaviour behaviour;
  // When the variable names the other flavour, the defaults are returned and no other switch is
  // read. Unset, it limits nothing.
  if (auto only = text_variable("FAKE_CORE_ONLY"); only && *only != (flavour == Flavour::Xray ? "xray" : "sing-box")) {
    return behaviour;
  }
  behaviour.version_line = text_variable("FAKE_CORE_VERSION_LINE");
  behaviour.fail_line = text_variable("FAKE_CORE_FAIL_LINE");
  behaviour.fail_code = number_variable("FAKE_CORE_FAIL_CODE").value_or(1);
  // Only the exact text "1" turns the switch on; "true" or an unset variable leaves it off.
  behaviour.never_listen = text_variable("FAKE_CORE_NEVER_LISTEN") == "1";
  behaviour.listen_delay_ms = number_variable("FAKE_CORE_LISTEN_DELAY_MS").value_or(0);
  behaviour.http_gate_file = text_variable("FAKE_CORE_HTTP_GATE_FILE");
  behaviour.die_after_ms = number_variable("FAKE_CORE_DIE_AFTER_MS");
  behaviour.die_code = number_variable("FAKE_CORE_DIE_CODE").value_or(2);
  behaviour.ignore_soft_stop = text_variable("FAKE_CORE_IGNORE_SOFT_STOP") == "1";
  behaviour.stdout_file = text_variable("FAKE_CORE_STDOUT_FILE");
  behaviour.stderr_file = text_variable("FAKE_CORE_STDERR_FILE");
  behaviour.flood_lines_per_second = number_variable("FAKE_CORE_FLOOD_LINES_PER_SECOND").value_or(0);
  behaviour.flood_seconds = number_variable("FAKE_CORE_FLOOD_SECONDS").value_or(3);
  behaviour.flood_delay_ms = number_variable("FAKE_CORE_FLOOD_DELAY_MS").value_or(0);
  behaviour.log_lines_per_second = number_variable("FAKE_CORE_LOG_LINES_PER_SECOND").value_or(0);
  behaviour.traffic_bytes_per_second = number_variable("FAKE_CORE_TRAFFIC_BYTES_PER_SECOND").value_or(0);
  behaviour.take_memory_mib = number_variable("FAKE_CORE_TAKE_MEMORY_MIB").value_or(0);
  return behaviour;
}

}  // namespace fake_core
