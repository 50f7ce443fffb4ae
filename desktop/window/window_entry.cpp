#include "desktop/window/window_entry.h"

#include <algorithm>
#include <array>

#include "desktop/identity.h"

namespace orvane {
namespace {

constexpr std::array entries{
    WindowEntry{main_window_label, product_name, "orvane://app/index.html", 1120, 740, 920, 600, 0x0c1215},
};

}  // namespace

std::span<const WindowEntry> window_entries() { return entries; }

std::optional<WindowEntry> find_window_entry(std::string_view label) {
  const auto found = std::ranges::find(entries, label, &WindowEntry::label);
  if (found == entries.end()) return std::nullopt;
  return *found;
}

}  // namespace orvane
