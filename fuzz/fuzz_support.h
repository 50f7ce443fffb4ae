#pragma once
// What the fuzz targets share: the input bytes as text, and a log that stays quiet.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base/log.h"

namespace orvane_fuzz {

// The fuzzer's bytes as the text the readers take.
inline std::string_view input_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Turns every log target off, for readers that log what they refuse: the lines would flood the output.
inline void turn_log_off() {
  setenv("ORVANE_LOG", "off", 1);
  vpn_core::log::reload_directives();
}

}  // namespace orvane_fuzz
