#include "core/app/preview_config.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/storage/data_dir.h"
#include "tests/support/lib/files.h"
#include "tests/support/lib/temp_dir.h"

namespace vpn_core {
namespace {

Profile server_at(std::string address) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = "Сервер";
  profile.address = std::move(address);
  profile.port = 443;
  profile.protocol = Trojan{"secret"};
  profile.stream.security = Security::Tls;
  return profile;
}

struct Fixture {
  orvane_test::TempDir temp;
  std::shared_ptr<App> app = *build_app(temp / "client", std::nullopt, std::nullopt);

  Uuid add(Profile profile) {
    auto store = app->store_lock.lock();
    store->data().profiles.edit().push_back(profile);
    store->data().selected = profile.id;
    EXPECT_TRUE(save_store(*store));
    return profile.id;
  }
  void set_mode(ConnectionMode mode) { app->settings_lock.lock()->mode = mode; }
};

TEST(PreviewConfig, ProxyModeHasNoSingBoxDocument) {
  Fixture f;
  f.add(server_at("vpn.example.com"));
  auto reply = preview_config(*f.app, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_FALSE(reply->singbox);
  auto xray = parse_json(reply->xray);
  ASSERT_TRUE(xray);
  EXPECT_FALSE(xray->contains("dns"));  // nothing resolved for a preview
  EXPECT_EQ(reply->xray, to_pretty_json(*xray));
  EXPECT_EQ(to_compact_json(config_preview_to_json(*reply)),
            R"({"xray":)" + to_compact_json(OrderedJson(reply->xray)) + R"(,"singbox":null})");
}

TEST(PreviewConfig, TunModeNamesHostNameServersOnly) {
  Fixture f;
  f.set_mode(ConnectionMode::Tun);
  const Uuid by_name = f.add(server_at("vpn.example.com"));
  const Uuid by_address = f.add(server_at("203.0.113.9"));
  auto named = preview_config(*f.app, by_name);
  ASSERT_TRUE(named) << named.error().message();
  ASSERT_TRUE(named->singbox);
  EXPECT_NE(named->singbox->find("vpn.example.com"), std::string::npos);
  auto literal = preview_config(*f.app, by_address);
  ASSERT_TRUE(literal) << literal.error().message();
  ASSERT_TRUE(literal->singbox);
  const auto singbox = parse_json(*literal->singbox);
  ASSERT_TRUE(singbox);
  EXPECT_TRUE((*singbox)["dns"]["rules"].empty());
  // The address goes around the tunnel as connecting routes it.
  const Json& rules = (*singbox)["route"]["rules"];
  EXPECT_TRUE(std::any_of(rules.begin(), rules.end(), [](const Json& rule) {
    return rule.value("ip_cidr", Json()) == Json::array({"203.0.113.9/32"});
  })) << rules.dump();

  // A name that is not ASCII is looked up through the direct resolver by its ASCII form.
  auto cyrillic = preview_config(*f.app, f.add(server_at("%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84")));
  ASSERT_TRUE(cyrillic) << cyrillic.error().message();
  ASSERT_TRUE(cyrillic->singbox);
  const auto cyrillic_singbox = parse_json(*cyrillic->singbox);
  ASSERT_TRUE(cyrillic_singbox);
  EXPECT_EQ((*cyrillic_singbox)["dns"]["rules"][0]["domain"], Json::array({"xn--e1afmkfd.xn--p1ai"}));
}

TEST(PreviewConfig, ForAProviderTemplate) {
  Fixture f;
  Profile profile = server_at("vpn.example.com");
  auto document = parse_json(R"({"outbounds":[{"protocol":"trojan","tag":"proxy",
      "settings":{"servers":[{"address":"vpn.example.com","port":443,"password":"p"}]}}]})");
  ASSERT_TRUE(document);
  profile.template_ = *document;
  f.add(profile);
  auto reply = preview_config(*f.app, std::nullopt);
  ASSERT_TRUE(reply) << reply.error().message();
  // The template's own server (password "p"), not one built from the profile's fields (password "secret").
  const auto xray = parse_json(reply->xray);
  ASSERT_TRUE(xray);
  const Json& outbound = (*xray)["outbounds"].at(0);
  EXPECT_EQ(outbound["tag"], "proxy");
  EXPECT_EQ(outbound["settings"]["servers"].at(0)["password"], "p");
  EXPECT_EQ(reply->xray.find("secret"), std::string::npos);
}

TEST(PreviewConfig, NoSelectionAndUnknownId) {
  Fixture f;
  EXPECT_EQ(preview_config(*f.app, std::nullopt).error().message(), "сервер не выбран");
  EXPECT_EQ(preview_config(*f.app, Uuid::random_v4()).error().message(), "сервер не найден — возможно, он был удалён");
}

}  // namespace
}  // namespace vpn_core
