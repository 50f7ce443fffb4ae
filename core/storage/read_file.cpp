#include "core/storage/read_file.h"

#include <fmt/format.h>

#include <system_error>

#include "platform/file.h"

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

  auto file = platform::ReadOnlyFile::open(path);
  if (!file) return failure(file.error());
  if (!*file) return std::optional<std::string>{};
  auto content = (*file)->read_rest();
  if (!content) return failure(content.error());
  return std::optional<std::string>{std::move(*content)};
}

}  // namespace vpn_core
