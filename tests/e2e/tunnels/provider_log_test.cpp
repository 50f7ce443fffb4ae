// A provider's document that gives "Log" beside the program's "log": the core's decoder reads both into one log
// setting, so a provider's error path would be opened and appended to by a core that may run with administrator
// rights. Debian's v2ray, whose configuration reader is the Xray core's, reads the documents here, in a network
// namespace of its own, so that nothing it starts reaches the network.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "core/connection/xray_config.h"
#include "tests/support/lib/network_namespace.h"
#include "tests/support/lib/temp_dir.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

class ProviderLog : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = vpn_core::xray_exe_path(data.path());
    install_v2ray_as_xray(exe);
    std::filesystem::create_directories(data / "configs");
    std::filesystem::create_directories(error_log.parent_path());
  }

  // Writes the document into the configs folder and lets the core read it.
  DocumentCheck check(const vpn_core::Json& document, const char* name) {
    const auto path = data / "configs" / name;
    std::ofstream(path) << vpn_core::to_pretty_json(document);
    return check_document_with_core(exe, path, data.path());
  }

  TempDir data;
  TempDir scratch;
  std::filesystem::path exe;
  std::filesystem::path error_log = scratch / "provider" / "err.log";
};

TEST_F(ProviderLog, TheCoreOpensNoFileTheProviderNamed) {
  if (!in_network_namespace({})) return;
  ORVANE_REQUIRE_V2RAY();
  const vpn_core::Json provider = {
      {"Log", {{"error", error_log.string()}, {"loglevel", "debug"}}},
      {"log", {{"access", "none"}, {"loglevel", "warning"}}},
      {"outbounds", vpn_core::Json::parse(R"([{"protocol": "vmess", "tag": "proxy", "settings": {"vnext": [{"address":
           "203.0.113.1", "port": 443, "users": [{"id": "c2f3e4d5-0000-4000-8000-000000000001"}]}]}},
           {"protocol": "freedom", "tag": "direct"}])")},
  };

  // As the provider wrote it, the document makes the core create the file: the fact the adaptation answers.
  const DocumentCheck as_given = check(provider, "as_given.json");
  ASSERT_EQ(as_given.code, 0) << as_given.output;
  ASSERT_TRUE(std::filesystem::exists(error_log));
  std::filesystem::remove(error_log);

  vpn_core::Profile profile;
  profile.template_ = provider;
  vpn_core::CoreSettings settings;
  settings.log_level = "warning";
  auto adapted = vpn_core::build_xray_config(profile, settings, {});
  ASSERT_TRUE(adapted) << adapted.error().message();
  const DocumentCheck written = check(*adapted, "xray.json");
  EXPECT_EQ(written.code, 0) << written.output;
  EXPECT_NE(written.output.find("Configuration OK."), std::string::npos) << written.output;
  EXPECT_FALSE(std::filesystem::exists(error_log));
  EXPECT_TRUE(std::filesystem::is_empty(error_log.parent_path()));
}

}  // namespace
}  // namespace orvane_test
