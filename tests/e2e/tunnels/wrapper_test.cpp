// The v2ray_as_xray wrapper gives Debian's v2ray 4.34 Xray's command line. What it changes in a document is exactly
// one thing: "quic" leaves the sniffing destinations of the inbounds (4.34 refuses it with `unknown protocol: quic`).

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/connection/core_files.h"
#include "core/connection/xray_config.h"
#include "platform/process.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using namespace std::chrono_literals;
using vpn_core::Json;

// Runs the wrapper with the arguments, its v2ray replaced by `v2ray`; the exit code.
std::optional<int> run_wrapper(const std::filesystem::path& wrapper, std::vector<std::string> arguments,
                               const std::string& v2ray) {
  auto child = platform::ChildProcess::spawn(
      {wrapper, std::move(arguments), wrapper.parent_path(), {{"ORVANE_TEST_V2RAY", v2ray}}});
  if (!child) return std::nullopt;
  auto exited = child->wait_for(kEventLimit);
  if (!exited || !*exited) return std::nullopt;
  return (*exited)->code;
}

TEST(V2rayAsXray, AnswersTheVersionProbeAsXray) {
  ORVANE_REQUIRE_V2RAY();
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);

  const vpn_core::CoreInfo info = vpn_core::probe_core_version(vpn_core::CoreKind::Xray, exe, kEventLimit);
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.version, "4.34.0");
}

TEST(V2rayAsXray, HandsV2rayTheDocumentWithoutQuicSniffingAndNothingElseChanged) {
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  vpn_core::Profile profile;
  profile.address = "::ffff:127.0.0.1";
  profile.port = 443;
  profile.protocol = vpn_core::Vmess{"6f1e2a44-5a0f-4c55-9d7e-2f1a7a1b3c4d", 0, "auto"};
  auto document = vpn_core::build_xray_config(profile, vpn_core::core_settings(vpn_core::default_settings(), {}), {});
  ASSERT_TRUE(document);
  const auto config = data / "configs" / "xray.json";
  write_text(config, vpn_core::to_pretty_json(*document));

  // The exit code is the executable's own: the wrapper replaces itself with it.
  EXPECT_EQ(run_wrapper(exe, {"run", "-c", config.string()}, "/bin/true"), 0);
  EXPECT_EQ(run_wrapper(exe, {"run", "-c", config.string()}, "/bin/false"), 1);
  EXPECT_EQ(run_wrapper(exe, {"run", "-test", "-c", config.string()}, "/bin/true"), 0);

  auto copy = vpn_core::parse_json(read_text(data / "configs" / "xray.v2ray.json").value_or(""));
  ASSERT_TRUE(copy);
  Json expected = *document;
  for (auto& inbound : expected["inbounds"]) {
    ASSERT_EQ(inbound["sniffing"]["destOverride"], Json::array({"http", "tls", "quic"}));
    inbound["sniffing"]["destOverride"] = Json::array({"http", "tls"});
  }
  EXPECT_EQ(*copy, expected);
}

TEST(V2rayAsXray, RefusesOtherCommandLines) {
  TempDir data;
  const auto exe = data / "xray";
  install_v2ray_as_xray(exe);
  EXPECT_EQ(run_wrapper(exe, {"run", "-config", "x.json"}, "/bin/true"), 2);
  EXPECT_EQ(run_wrapper(exe, {}, "/bin/true"), 2);
  EXPECT_EQ(run_wrapper(exe, {"run", "-c", "x.json", "-test"}, "/bin/true"), 2);
}

}  // namespace
}  // namespace orvane_test
