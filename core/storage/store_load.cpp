// Start-up's reading of profiles.json, with the damaged file moved aside.

#include "core/base/log.h"
#include "core/base/text.h"
#include "core/storage/read_file.h"
#include "core/storage/set_aside.h"
#include "core/storage/store.h"

namespace vpn_core {

Result<Store> load_store(const std::filesystem::path& path) {
  auto text = read_file_if_exists(path);
  if (!text) return std::unexpected(text.error());
  if (!*text) return Store(path, StoreFile{});
  if (!is_valid_utf8(**text)) {
    return std::unexpected(
        io_error("чтение " + display_path(path), IoError::custom("stream did not contain valid UTF-8")));
  }
  auto file = parse_store_file(**text);
  if (file) return Store(path, std::move(*file));

  log::target("vpn_core::store")
      ->error("файл профилей повреждён, начинаем с пустого списка err={}", file.error().text());
  const std::filesystem::path aside = path.parent_path() / "profiles.broken";
  Store store(path, StoreFile{});
  if (!set_aside(path, aside)) store.keep_file_before_saving(aside);
  return store;
}

}  // namespace vpn_core
