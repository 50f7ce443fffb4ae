#include "core/app/windows_version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vpn_core {
namespace {

TEST(WindowsVersion, ParsesRealVerOutput) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"\r\nMicrosoft Windows [Version 10.0.19045.3803]\r\n", "10.0.19045.3803"},
      {"\r\nMicrosoft Windows [Versión 10.0.22631.4460]\r\n", "10.0.22631.4460"},
      {"\r\nMicrosoft Windows [версия 10.0.26100.2605]\r\n", "10.0.26100.2605"},
      {"Microsoft Windows XP [Version 5.1.2600]", "5.1.2600"},
      {"Microsoft Windows [Version\u00a010.0.1.2]", "10.0.1.2"},
      {"Version 10.0", std::nullopt},
      {"[10.0.x.1] 1..2.3 6.1.0-18", std::nullopt},
      {"", std::nullopt},
      {"\xFF\xFE garbage 1.2.3", "1.2.3"},
  };
  for (const auto& [output, version] : cases) EXPECT_EQ(parse_windows_version(output), version) << output;
}

TEST(WindowsVersion, ProbeIsStable) { EXPECT_EQ(&probe_windows_version(), &probe_windows_version()); }

}  // namespace
}  // namespace vpn_core
