#include "core/app/readiness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/lib/eventually.h"
#include "tests/support/lib/scratch.h"

namespace vpn_core {
namespace {

TEST(Readiness, EmptyDataDirectory) {
  orvane_test::TempDir temp;
  auto app = *build_app(temp / "client", std::nullopt, std::nullopt);
  const Readiness readiness = get_readiness(*app);
  const std::string bin = (temp / "client" / "bin").string();
  EXPECT_EQ(to_compact_json(readiness_to_json(readiness)),
            R"({"xray":{"kind":"xray","installed":false,"version":null,"path":")" +
                xray_exe_path(app->data_dir).string() +
                R"("},"singbox":{"kind":"sing-box","installed":false,"version":null,"path":")" +
                singbox_exe_path(app->data_dir).string() + R"("},"elevated":)" + (::geteuid() == 0 ? "true" : "false") +
                R"(,"binDir":")" + bin + R"("})");
}

TEST(Readiness, InstalledCoresReportTheirVersions) {
  orvane_test::TempDir temp;
  auto app = *build_app(temp / "client", std::nullopt, std::nullopt);
  orvane_test::install_fake_core(xray_exe_path(app->data_dir));
  orvane_test::install_fake_core(singbox_exe_path(app->data_dir));
  orvane_test::ScopedEnvironment version("FAKE_CORE_VERSION_LINE", std::nullopt);
  app->version_probe_limit = orvane_test::kEventLimit;
  const Readiness readiness = get_readiness(*app);
  EXPECT_TRUE(readiness.xray.installed);
  EXPECT_TRUE(readiness.singbox.installed);
  EXPECT_TRUE(readiness.xray.version.has_value());
  EXPECT_TRUE(readiness.singbox.version.has_value());
}

}  // namespace
}  // namespace vpn_core
