#pragma once
// What the tray shows: its picture, tooltip and the texts and enabled states of the "toggle" and "server" menu
// items, worked out from the connection Status and the library's selection. The Qt side only displays it.

#include <optional>
#include <string>

#include "core/app/app.h"
#include "core/connection/status.h"

namespace orvane {

enum class TrayPicture { Idle, Active };

struct TrayView {
  TrayPicture picture = TrayPicture::Idle;
  std::string tooltip;
  std::string toggle_text;
  bool toggle_enabled = true;
  std::string server_text;
  bool operator==(const TrayView&) const = default;
};

// What the library says about the server a connect would use.
struct LibraryChoice {
  bool auto_select = false;
  // The name of the selected profile, when the selection names one that exists.
  std::optional<std::string> selected_name;
};

inline constexpr std::string_view kAutoSelectServerText = "Автовыбор — самый быстрый сервер";
inline constexpr std::string_view kNoServerText = "Сервер не выбран";

// The tray as it is built, before the first Status reaches it.
TrayView initial_tray_view();

// The server line: the Status's profile name, else the automatic choice, else the selected profile's name.
std::optional<std::string> tray_server_text(const vpn_core::Status& status, const LibraryChoice& library);

TrayView tray_view(const vpn_core::Status& status, const LibraryChoice& library);

// Copies the choice out of the store under store_lock, briefly.
LibraryChoice read_library_choice(vpn_core::App& app);

}  // namespace orvane
