/*
 * Checks the two text-building parts of autostart on Linux: choosing the folder from
 * XDG_CONFIG_HOME and HOME, and writing the desktop entry that starts the program. Both take their
 * inputs as arguments, so nothing here touches the environment or the disk.
 */
#include "desktop/autostart/desktop_entry.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(AutostartFolder, FollowsTheXdgRules) {
  const struct {
    std::optional<std::string> xdg_config_home;
    std::optional<std::string> home;
    std::string folder;
  } cases[] = {
      {"/cfg", "/home/u", "/cfg/autostart"},
      {std::nullopt, "/home/u", "/home/u/.config/autostart"},
      {"", "/home/u", "/home/u/.config/autostart"},
      {"relative/cfg", "/home/u", "/home/u/.config/autostart"},  // relative values are ignored
  };
  for (const auto& c : cases) {
    auto folder = autostart_folder(c.xdg_config_home, c.home);
    ASSERT_TRUE(folder) << c.folder;
    EXPECT_EQ(*folder, c.folder);
  }
  // HOME is refused both when missing and when relative ("x"), with the same message.
  for (const std::optional<std::string>& home : {std::optional<std::string>(), std::optional<std::string>("x")}) {
    auto folder = autostart_folder(std::nullopt, home);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message(), "не удалось найти папку автозапуска: не заданы XDG_CONFIG_HOME и HOME");
  }
}

TEST(DesktopEntry, StartsTheProgramWithTheAutostartArgument) {
  EXPECT_EQ(desktop_entry_text("/opt/orvane/orvane"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Orvane\n"
            "Exec=\"/opt/orvane/orvane\" --autostart\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntry, ThePathIsQuotedForTheExecKey) {
  // The path is escaped twice, first for the quoted argument and then for the string value. A
  // quote becomes \" and then \\", and a single backslash becomes two and then four. A percent
  // sign is doubled, since a single one starts a field code, and a line feed becomes \n so that it
  // cannot end the line.
  const struct {
    std::string path;
    std::string exec;
  } cases[] = {
      {"/home/Пётр/My Apps/orvane", R"(Exec="/home/Пётр/My Apps/orvane" --autostart)"},
      {"/opt/a\"b`c$d/orvane", R"(Exec="/opt/a\\"b\\`c\\$d/orvane" --autostart)"},
      {"/opt/back\\slash/orvane", R"(Exec="/opt/back\\\\slash/orvane" --autostart)"},
      {"/opt/100%/orvane", R"(Exec="/opt/100%%/orvane" --autostart)"},
      {"/opt/two\nlines/orvane", R"(Exec="/opt/two\nlines/orvane" --autostart)"},
      {"/opt/'&;|<>/orvane", R"(Exec="/opt/'&;|<>/orvane" --autostart)"},
  };
  for (const auto& c : cases) {
    const std::string text = desktop_entry_text(c.path);
    // The line feeds on both sides make the match cover the whole line.
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace orvane
