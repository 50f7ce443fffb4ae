#include "core/storage/read_file.h"

#include <fmt/format.h>

#include <cerrno>
#include <fstream>
#include <system_error>

namespace vpn_core {

std::string display_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path) {
  const auto failure = [&path](std::error_code code) {
    return std::unexpected(io_error(fmt::format("чтение {}", display_path(path)), IoError::from_error_code(code)));
  };
  std::error_code code;
  const auto status = std::filesystem::status(path, code);
  if (status.type() == std::filesystem::file_type::not_found) return std::optional<std::string>{};
  if (code) return failure(code);
  if (std::filesystem::is_directory(status)) return failure(std::make_error_code(std::errc::is_a_directory));

  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return failure(std::error_code(errno ? errno : EIO, std::generic_category()));
  }
  std::string content;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return failure(std::make_error_code(std::errc::io_error));
  return std::optional<std::string>{std::move(content)};
}

}  // namespace vpn_core
