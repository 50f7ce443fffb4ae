// profiles.json as it may be found on disk: reading must either refuse it or give a store that writes back and
// reads again as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = vpn_core::parse_store_file(text);
  if (!file) return 0;
  const vpn_core::Store store("/nonexistent/profiles.json", std::move(*file));
  auto again = vpn_core::parse_store_file(vpn_core::store_file_to_text(store.data()));
  if (!again || !(*again == store.data())) std::abort();
  static_cast<void>(vpn_core::library_to_json(vpn_core::library_snapshot(store)));
  return 0;
}
