/*
 * Computes the tray's contents as a plain value. state_row gives the texts and picture for a
 * connection state, tray_server_text picks the server line, and tray_view joins the two.
 * read_library_choice supplies the library's part and is the one function here that takes a lock.
 */
#include "desktop/tray/tray_view.h"

#include <string_view>

namespace orvane {
namespace {

using Kind = vpn_core::ConnectionState::Kind;

// The views point at string literals, so a row can be copied and returned freely.
struct StateRow {
  std::string_view word;
  std::string_view toggle_text;
  // Whether the toggle may be used at all in this state; it also needs a server to connect to.
  bool toggle_usable;
  TrayPicture picture;
};

StateRow state_row(Kind kind) {
  switch (kind) {
    case Kind::Disconnected:
      return {"не подключено", "Подключить", true, TrayPicture::Idle};
    case Kind::Connecting:
      return {"подключение…", "Подключение…", false, TrayPicture::Idle};
    case Kind::Connected:
      return {"подключено", "Отключить", true, TrayPicture::Active};
    case Kind::Disconnecting:
      return {"отключение…", "Отключение…", false, TrayPicture::Active};
    case Kind::Failed:
      return {"ошибка подключения", "Подключить", true, TrayPicture::Idle};
  }
  // Reached only by a value outside the enumerators; it is shown as disconnected. The switch has
  // no default label, so a compiler can warn when a new state lacks a row.
  return {"не подключено", "Подключить", true, TrayPicture::Idle};
}

}  // namespace

TrayView initial_tray_view() {
  return TrayView{TrayPicture::Idle, "Orvane — не подключено", "Подключить", true, std::string(kNoServerText)};
}

std::optional<std::string> tray_server_text(const vpn_core::Status& status, const LibraryChoice& library) {
  if (status.profile_name) return status.profile_name;
  if (library.auto_select) return std::string(kAutoSelectServerText);
  return library.selected_name;
}

TrayView tray_view(const vpn_core::Status& status, const LibraryChoice& library) {
  const StateRow row = state_row(status.state.kind);
  const std::optional<std::string> server = tray_server_text(status, library);
  TrayView view;
  view.picture = row.picture;
  // Connected with the profile "A" gives "Orvane — подключено", a line break and "A"; without a
  // server the second line is left out.
  view.tooltip = "Orvane — " + std::string(row.word);
  if (server) view.tooltip += "\n" + *server;
  view.toggle_text = std::string(row.toggle_text);
  // Disconnected with no server gives a disabled "Подключить" and kNoServerText.
  view.toggle_enabled = row.toggle_usable && server.has_value();
  view.server_text = server.value_or(std::string(kNoServerText));
  return view;
}

LibraryChoice read_library_choice(vpn_core::App& app) {
  // Held until the function returns, because data refers into the store; the result holds a copy
  // of the name.
  auto store = app.store_lock.lock();
  const auto& data = store->data();
  LibraryChoice choice{data.auto_select, std::nullopt};
  // A selection whose id matches no profile leaves the name empty, just as no selection does.
  if (data.selected) {
    for (const auto& profile : data.profiles) {
      if (profile.id == *data.selected) {
        choice.selected_name = profile.name;
        break;
      }
    }
  }
  return choice;
}

}  // namespace orvane
