#pragma once
// The settings' rules in one place: the defaults, the limits and word lists the load repair and the save
// validation hold a record to, and the refusal sentences of both that the page recognises. The page shows some of
// these itself (the default ports, the MTU range) and reads the refusals to name the field at fault; its copy,
// ui/src/generated/nativeRules.ts, is written from this header by tools/write_page_rules.

#include <cstdint>
#include <limits>
#include <string_view>

namespace vpn_core {

// The defaults that the settings record and the TUN part of CoreSettings share. The two public resolvers are
// Cloudflare's DNS over HTTPS (through the tunnel) and Google's plain DNS (direct).
inline constexpr std::uint16_t kDefaultSocksPort = 10808;
inline constexpr std::uint16_t kDefaultHttpPort = 10809;
inline constexpr bool kDefaultEnableIpv6 = false;
inline constexpr bool kDefaultStrictRoute = true;
inline constexpr std::string_view kDefaultTunStack = "mixed";
inline constexpr std::uint32_t kDefaultMtu = 9000;
inline constexpr std::string_view kDefaultDnsRemote = "https://1.1.1.1/dns-query";
inline constexpr std::string_view kDefaultDnsLocal = "8.8.8.8";
inline constexpr std::string_view kDefaultLogLevel = "warning";

// A port is any 16-bit number but 0; the reader refuses what does not fit the field.
inline constexpr std::uint16_t kPortMin = 1;
inline constexpr std::uint16_t kPortMax = std::numeric_limits<std::uint16_t>::max();
inline constexpr std::uint32_t kMtuMin = 1280;
inline constexpr std::uint32_t kMtuMax = 65535;

// The word lists the load repair and the save validation hold the two free texts to.
inline constexpr std::string_view kTunStacks[] = {"mixed", "system", "gvisor"};
inline constexpr std::string_view kLogLevels[] = {"debug", "info", "warning", "error", "none"};

// The save validation's judgements about the number fields; `{}` are filled with kMtuMin and kMtuMax.
inline constexpr std::string_view kZeroPortText = "порт не может быть нулевым";
inline constexpr std::string_view kEqualPortsText = "порты SOCKS и HTTP должны различаться";
inline constexpr std::string_view kMtuRangeText = "MTU должен быть от {} до {}";

// The reader's reason when one key's value does not read: the key, then the JSON reader's own reason.
inline constexpr std::string_view kSettingsKeyRefusal = "`{}`: {}";

}  // namespace vpn_core
