// Loading settings.json: before the shell exists and again when the shared state is built, so it needs nothing
// but the path and never writes.

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/storage/read_file.h"
#include "core/storage/settings.h"

namespace vpn_core {
namespace {

Result<AppSettings> read_settings_file(const std::filesystem::path& path) {
  auto content = read_file_if_exists(path);
  if (!content) return std::unexpected(std::move(content).error());
  if (!*content) return default_settings();
  auto settings = parse_settings(**content);
  if (!settings) return std::unexpected(json_error(std::move(settings).error()));
  repair_settings(*settings);
  return std::move(*settings);
}

}  // namespace

AppSettings load_settings(const std::filesystem::path& path) {
  auto settings = read_settings_file(path);
  if (settings) return std::move(*settings);
  log::target("vpn_core::settings")
      ->warn("настройки не прочитались, используются значения по умолчанию err={}", settings.error().message());
  return default_settings();
}

}  // namespace vpn_core
