#include "desktop/autostart/desktop_entry.h"

#include <fmt/format.h>

#include <system_error>

#include "core/base/text.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"
#include "desktop/autostart/autostart_argument.h"
#include "desktop/identity.h"
#include "platform/environment.h"

namespace orvane {
namespace {

// An absolute path from a variable that is set and not empty; the XDG rules ignore relative ones.
std::optional<std::filesystem::path> absolute_folder(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path folder(*value);
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

// One Exec argument: quoted, with the four characters the quoting rules reserve escaped, then the escapes of the
// string type applied on top (a literal backslash thus takes four), and % doubled against field codes.
std::string exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string value;
  for (const char c : quoted) {
    const std::string_view escape = c == '\\'   ? "\\\\"
                                    : c == '\n' ? "\\n"
                                    : c == '\t' ? "\\t"
                                    : c == '\r' ? "\\r"
                                    : c == '%'  ? "%%"
                                                : std::string_view();
    if (escape.empty()) {
      value += c;
    } else {
      value += escape;
    }
  }
  return value;
}

std::filesystem::path entry_path(const std::filesystem::path& folder) {
  return folder / fmt::format("{}.desktop", app_identifier);
}

}  // namespace

vpn_core::Result<std::filesystem::path> autostart_folder(const std::optional<std::string>& xdg_config_home,
                                                         const std::optional<std::string>& home) {
  if (auto config = absolute_folder(xdg_config_home)) return *config / "autostart";
  if (auto folder = absolute_folder(home)) return *folder / ".config" / "autostart";
  return std::unexpected(
      vpn_core::errors::Platform{"не удалось найти папку автозапуска: не заданы XDG_CONFIG_HOME и HOME"});
}

std::string desktop_entry_text(const std::filesystem::path& executable) {
  const std::string path = vpn_core::to_valid_utf8(vpn_core::display_path(executable));
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={}\n"
      "Exec={} {}\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n",
      product_name, exec_argument(path), kAutostartArgument);
}

vpn_core::Result<void> apply_desktop_entry_autostart(const AutostartRequest& request) {
  auto folder = autostart_folder(platform::environment_text("XDG_CONFIG_HOME"), platform::environment_text("HOME"));
  if (!folder) return std::unexpected(std::move(folder).error());
  const std::filesystem::path entry = entry_path(*folder);
  if (request.autostart) return vpn_core::write_file_atomic(entry, desktop_entry_text(request.executable));

  std::error_code error;
  std::filesystem::remove(entry, error);
  // A folder that is missing, or is no folder at all, holds no entry either.
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    return std::unexpected(vpn_core::io_error(fmt::format("удаление {}", vpn_core::display_path(entry)),
                                              vpn_core::IoError::from_error_code(error)));
  }
  return {};
}

}  // namespace orvane
