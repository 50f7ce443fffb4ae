#pragma once
// Who the application is: the names the shell, the tray, the data folder and the update check use.

#include <string_view>

namespace orvane {

inline constexpr std::string_view product_name = "Orvane";
// The per-user data folder's name under the platform's application-data folder.
inline constexpr std::string_view app_identifier = "ru.orvane.client";
// The folder of the program's former name, whose files the data directory migration carries over.
inline constexpr std::string_view former_app_identifier = "ru.local.tessarine";
inline constexpr std::string_view app_version = ORVANE_VERSION;
inline constexpr std::string_view package_name = "orvane";
inline constexpr std::string_view package_description = "Orvane — VPN-клиент для Windows на основе Xray с режимом TUN";

}  // namespace orvane
