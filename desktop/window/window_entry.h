#pragma once
// The main window as the application describes it; the shell builds the window from this entry each time it
// needs one (at start, or on first use after a start in the tray).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace orvane {

struct WindowEntry {
  std::string_view label;
  std::string_view title;
  // Where the page is loaded from, under the shell's own scheme.
  std::string_view url;
  int width;
  int height;
  int min_width;
  int min_height;
  // Shown behind the page until it paints: the page's own background.
  std::uint32_t background_rgb;
};

inline constexpr std::string_view main_window_label = "main";

// Every window entry of the application (there is one, labelled "main").
std::span<const WindowEntry> window_entries();

// The first entry with exactly this label.
std::optional<WindowEntry> find_window_entry(std::string_view label);

}  // namespace orvane
