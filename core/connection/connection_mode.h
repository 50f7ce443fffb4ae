#pragma once
// The connection mode comes with the settings record; until that header is part of this tree the same
// definition stands in for it.

#if __has_include("core/storage/settings.h")
#include "core/storage/settings.h"
#else
#include <string_view>

namespace vpn_core {

enum class ConnectionMode { Proxy, Tun };

inline std::string_view connection_mode_word(ConnectionMode mode) {
  return mode == ConnectionMode::Tun ? "tun" : "proxy";
}

}  // namespace vpn_core
#endif
