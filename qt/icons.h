#pragma once
// The pictures built into the program (qt/icons/icons.qrc): the tray's two, 32 x 32 RGBA. The idle one is also
// the windows' icon.

namespace orvane {

inline constexpr const char* idle_picture_path = ":/icons/tray-idle.png";
inline constexpr const char* active_picture_path = ":/icons/tray-active.png";

}  // namespace orvane
