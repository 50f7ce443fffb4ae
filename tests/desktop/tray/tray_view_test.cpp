/*
 * Checks tray_view as a mapping from a status and a library choice to the picture, tooltip, toggle
 * text, toggle state and server line. A table of cases feeds one parameterized test, while two
 * plain tests cover the typographic characters and the view used before a status exists. In the
 * table the server line takes the status's profile name first, then the automatic choice, then the
 * selected server, and last the text for no server.
 */
#include "desktop/tray/tray_view.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using vpn_core::ConnectionState;

vpn_core::Status status_of(ConnectionState state, std::optional<std::string> profile_name = std::nullopt) {
  vpn_core::Status status;
  status.state = std::move(state);
  status.profile_name = std::move(profile_name);
  return status;
}

struct Case {
  std::string name;
  vpn_core::Status status;
  LibraryChoice library;
  TrayView expected;
};

// The first member is the automatic choice, the second the selected server's name. With neither
// set and no profile in the status, the toggle is disabled.
const LibraryChoice kNothing{false, std::nullopt};
const LibraryChoice kAutoSelect{true, std::nullopt};
const LibraryChoice kSelected{false, "Амстердам"};
// The automatic choice wins over a selection that is also there.
const LibraryChoice kBoth{true, "Амстердам"};

std::vector<Case> cases() {
  using P = TrayPicture;
  // The tooltip repeats the server line after a line break, but leaves it out when no server is
  // chosen: a disconnected status with kSelected gives two lines, with kNothing just one. Both
  // transitional states disable the toggle even though a server is known, and Disconnecting still
  // shows the Active picture.
  return {
      {"DisconnectedWithNothingToConnect",
       status_of(ConnectionState::disconnected()),
       kNothing,
       {P::Idle, "Orvane — не подключено", "Подключить", false, "Сервер не выбран"}},
      {"DisconnectedWithAutoSelect",
       status_of(ConnectionState::disconnected()),
       kAutoSelect,
       {P::Idle, "Orvane — не подключено\nАвтовыбор — самый быстрый сервер", "Подключить", true,
        "Автовыбор — самый быстрый сервер"}},
      {"DisconnectedWithASelection",
       status_of(ConnectionState::disconnected()),
       kSelected,
       {P::Idle, "Orvane — не подключено\nАмстердам", "Подключить", true, "Амстердам"}},
      {"AutoSelectBeforeTheSelection",
       status_of(ConnectionState::disconnected()),
       kBoth,
       {P::Idle, "Orvane — не подключено\nАвтовыбор — самый быстрый сервер", "Подключить", true,
        "Автовыбор — самый быстрый сервер"}},
      {"Connecting",
       status_of(ConnectionState::connecting()),
       kSelected,
       {P::Idle, "Orvane — подключение…\nАмстердам", "Подключение…", false, "Амстердам"}},
      {"ConnectedNamesTheStatusProfileNotTheStore",
       status_of(ConnectionState::connected(), "Франкфурт"),
       kBoth,
       {P::Active, "Orvane — подключено\nФранкфурт", "Отключить", true, "Франкфурт"}},
      {"Disconnecting",
       status_of(ConnectionState::disconnecting(), "Франкфурт"),
       kNothing,
       {P::Active, "Orvane — отключение…\nФранкфурт", "Отключение…", false, "Франкфурт"}},
      {"FailedWithAProfile",
       status_of(ConnectionState::failed("ядро завершилось"), "Франкфурт"),
       kNothing,
       {P::Idle, "Orvane — ошибка подключения\nФранкфурт", "Подключить", true, "Франкфурт"}},
      {"FailedWithNothingToConnect",
       status_of(ConnectionState::failed("нет серверов")),
       kNothing,
       {P::Idle, "Orvane — ошибка подключения", "Подключить", false, "Сервер не выбран"}},
  };
}

class TrayViewTable : public ::testing::TestWithParam<Case> {};

TEST_P(TrayViewTable, FollowsTheStatusAndTheLibrary) {
  const Case& c = GetParam();
  EXPECT_EQ(tray_view(c.status, c.library), c.expected);
}

// GoogleTest builds the test names from these, so each case name must be unique and made of
// letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(States, TrayViewTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

TEST(TrayView, TheTextsUseTheDashAndTheEllipsisCharacters) {
  const TrayView connecting = tray_view(status_of(ConnectionState::connecting()), kAutoSelect);
  // The escapes pin the exact code points, which a look-alike character typed into a literal could
  // hide.
  EXPECT_NE(connecting.tooltip.find("\u2014"), std::string::npos);
  EXPECT_TRUE(connecting.toggle_text.ends_with("\u2026"));
  EXPECT_EQ(connecting.toggle_text.find("..."), std::string::npos);
}

TEST(TrayView, AsBuiltBeforeAnyStatus) {
  // Here the toggle is enabled although no server is named, unlike the disconnected case with
  // kNothing in the table.
  EXPECT_EQ(initial_tray_view(),
            (TrayView{TrayPicture::Idle, "Orvane — не подключено", "Подключить", true, "Сервер не выбран"}));
}

}  // namespace
}  // namespace orvane
