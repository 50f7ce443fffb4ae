#pragma once
// The argument with which the system starts the program at logon; start-up then keeps the window hidden when the
// settings say so.

#include <string_view>

namespace orvane {

inline constexpr std::string_view kAutostartArgument = "--autostart";

}  // namespace orvane
