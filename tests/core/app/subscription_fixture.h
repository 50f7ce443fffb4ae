#pragma once
// An application state in a fresh data directory with a loopback subscription panel beside it and a subscriber on
// the user-visible log, for the tests of subscription imports and refreshes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/app.h"
#include "tests/support/lib/subscription_panel.h"
#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

class SubscriptionAppTest : public ::testing::Test {
 protected:
  // Share links for the panel's subscriptions and for pasting.
  static inline const std::string kVless =
      "vless://c2f3e4d5-0000-4000-8000-000000000001@v.example:8443?security=tls#VLESS";
  static inline const std::string kTrojan = "trojan://pass@t.example:443#Trojan";
  static inline const std::string kShadowsocks = "ss://YWVzLTI1Ni1nY206cGFzcw@s.example:8388#SS";

  SubscriptionAppTest();

  void change_settings(const std::function<void(vpn_core::AppSettings&)>& change);
  // A copy of what the store holds in memory.
  vpn_core::StoreFile store();
  // profiles.json as written, nullopt while it has never been written.
  std::optional<std::string> saved_text();
  // Both the memory and the file hold `expected`.
  void expect_stored(const vpn_core::StoreFile& expected);
  // Turns profiles.json into a folder with a file inside, so every save fails until restore_saving().
  void break_saving();
  void restore_saving();
  // The texts of the user-visible lines sent since the last call.
  std::vector<std::string> user_lines();

  TempDir temp;
  std::shared_ptr<vpn_core::App> app;
  vpn_core::LogReceiver user_log;
  SubscriptionPanel panel;
};

}  // namespace orvane_test
