// profiles.json as it may be found on disk. The streamed reader must agree with the tree reader, and what it
// reads must write back in the JSON library's own layout and read again as the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/storage/store.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = orvane_fuzz::input_text(data, size);
  auto file = vpn_core::parse_store_file(text);
  const auto json = vpn_core::parse_json(text);
  const bool tree_reads = json && vpn_core::store_file_from_json(*json).has_value();
  if (file.has_value() != tree_reads) std::abort();
  if (!file) return 0;
  if (!(*file == *vpn_core::store_file_from_json(*json))) std::abort();

  const vpn_core::Store store("/nonexistent/profiles.json", std::move(*file));
  const std::string written = vpn_core::store_file_to_text(store.data());
  if (written != vpn_core::to_pretty_json(vpn_core::OrderedJson::parse(written))) std::abort();
  auto again = vpn_core::parse_store_file(written);
  if (!again || !(*again == store.data())) std::abort();
  static_cast<void>(vpn_core::library_to_json(vpn_core::library_snapshot(store)));
  return 0;
}
