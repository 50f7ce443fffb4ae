// The committed Xray fixtures (tests/core/connection/golden) were written by the builders they check. Here a real
// core reads them: Debian's v2ray 4.34, behind the v2ray_as_xray wrapper (which only drops the sniffing
// destination "quic"), runs `-test` on every fixture it can read. The others use what 4.34 does not know; each is
// listed with the reason, and every fixture must be in one of the two lists, so a new one is looked at here too.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "core/connection/core_files.h"
#include "platform/process.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/scratch.h"
#include "tests/support/lib/test_paths.h"
#include "tests/support/lib/v2ray_server.h"

namespace orvane_test {
namespace {

using namespace std::chrono_literals;

// Fixtures that v2ray 4.34 reads. It ignores REALITY settings without a word, so for vless_reality_vision only the
// rest of the document is proven.
const std::set<std::string> kReadable = {
    "provider_global_mode", "provider_global_telegram_on", "resolved_host_name",    "resolved_ip_literal",
    "vless_reality_vision", "vless_ws_tls_alpn",           "vmess_tcp_http_header", "vmess_ws",
};

// Fixtures beyond 4.34, with the reason it gives.
const std::set<std::string> kBeyondV2ray434 = {
    "httpupgrade",            // unknown transport protocol: httpupgrade
    "hysteria2_pinned_cert",  // unknown transport protocol: hysteria
    "log_info",               // unknown cipher method: 2022-blake3-aes-128-gcm
    "log_none",               // the same
    "shadowsocks_2022",       // the same
    "provider_mode",          // invalid port range: 0 - 65535 (a catch-all rule Xray reads)
    "provider_telegram_on",   // the same
    "trojan_grpc_multi",      // unknown transport protocol: grpc
    "xhttp_extra",            // unknown transport protocol: xhttp
    "singbox_ipv4",           // sing-box documents
    "singbox_ipv6",
};

std::filesystem::path golden_dir() { return test_data_dir() / "core" / "connection" / "golden"; }

TEST(GoldenDocuments, EveryFixtureIsReadByV2rayOrListedWithItsReason) {
  std::set<std::string> fixtures;
  for (const auto& entry : std::filesystem::directory_iterator(golden_dir())) {
    if (entry.path().extension() == ".json") fixtures.insert(entry.path().stem().string());
  }
  std::set<std::string> listed = kReadable;
  listed.insert(kBeyondV2ray434.begin(), kBeyondV2ray434.end());
  EXPECT_EQ(fixtures, listed);
  for (const std::string& name : kReadable) EXPECT_FALSE(kBeyondV2ray434.contains(name)) << name;
}

class GoldenLoad : public ::testing::TestWithParam<std::string> {};

TEST_P(GoldenLoad, V2rayReadsTheDocument) {
  ORVANE_REQUIRE_V2RAY();
  TempDir data;
  const auto exe = vpn_core::xray_exe_path(data.path());
  install_v2ray_as_xray(exe);
  // A copy, since the wrapper writes its own copy next to the document.
  const auto document = data / "configs" / (GetParam() + ".json");
  std::filesystem::create_directories(document.parent_path());
  std::filesystem::copy_file(golden_dir() / (GetParam() + ".json"), document);

  const DocumentCheck check = check_document_with_core(exe, document, data.path());
  EXPECT_EQ(check.code, 0) << check.output;
  EXPECT_NE(check.output.find("Configuration OK."), std::string::npos) << check.output;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoldenLoad,
                         ::testing::ValuesIn(std::vector<std::string>(kReadable.begin(), kReadable.end())),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace orvane_test
