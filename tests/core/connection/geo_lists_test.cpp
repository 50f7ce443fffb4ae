// The lists a provider's routing and DNS name by reference: "geoip:private" and "geosite:private", which the program
// writes out once per list and within a budget, and "ext:" lists, which may only name a file of the asset folder.

#include "core/connection/outside_document/geo_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/connection/outside_document/outside_document.h"
#include "tests/core/connection/golden.h"

namespace vpn_core {
namespace {

template <typename List>
void append(Json& list, const List& items) {
  for (std::string_view item : items) list.push_back(std::string(item));
}

template <typename List>
Json texts(const List& items) {
  Json list = Json::array();
  append(list, items);
  return list;
}

// What the expansions of the named lists add, as the budget counts it: each text quoted, with a comma.
template <typename List>
std::size_t added_bytes(const List& items) {
  std::size_t bytes = 0;
  for (std::string_view item : items) bytes += item.size() + 3;
  return bytes;
}

TEST(PrivateGeoExpansionTest, EachListGetsEachExpansionOnceInPlace) {
  Json value = Json::parse(R"({"rules": [
      {"ip": ["geoip:private", "1.1.1.1", "geoip:private", "geosite:private", "2.2.2.2", "geoip:private",
              "geosite:private", "3.3.3.3"]},
      {"ip": ["geoip:private"], "domain": ["geosite:private", "geosite:private"]}]})");
  GeoExpansionBudget budget(std::size_t{100'000});
  ASSERT_TRUE(expand_private_geo_refs(value, budget));

  Json first = Json::array();
  append(first, PRIVATE_IP_RANGES);
  first.push_back("1.1.1.1");
  append(first, LOCAL_DOMAINS);
  first.push_back("2.2.2.2");
  first.push_back("3.3.3.3");
  ASSERT_EQ(first.size(), 13u + 6u + 3u);
  EXPECT_EQ(value.at("rules").at(0).at("ip"), first);
  // Every list is its own: the second rule's lists get their expansions too.
  EXPECT_EQ(value.at("rules").at(1).at("ip"), texts(PRIVATE_IP_RANGES));
  EXPECT_EQ(value.at("rules").at(1).at("domain"), texts(LOCAL_DOMAINS));
  EXPECT_EQ(100'000 - budget.left(), 2 * added_bytes(PRIVATE_IP_RANGES) + 2 * added_bytes(LOCAL_DOMAINS));
}

TEST(PrivateGeoExpansionTest, TheBudgetIsWhatTheExpansionsAdd) {
  const std::size_t needed = 2 * added_bytes(PRIVATE_IP_RANGES) + added_bytes(LOCAL_DOMAINS);
  const Json lists = Json::parse(R"([["geoip:private", "geosite:private"], ["geoip:private", "geoip:private"]])");
  for (const std::size_t budget : {needed, needed + 1}) {
    Json value = lists;
    GeoExpansionBudget left(budget);
    EXPECT_TRUE(expand_private_geo_refs(value, left)) << budget;
    EXPECT_EQ(left.left(), budget - needed);
  }
  Json value = lists;
  GeoExpansionBudget left(needed - 1);
  EXPECT_FALSE(expand_private_geo_refs(value, left));
}

TEST(PrivateGeoExpansionTest, AHugeRepeatedListBuildsAtItsOwnSize) {
  Json rules = Json::array();
  Json ip = Json::array();
  for (int i = 0; i < 100'000; ++i) ip.push_back("geoip:private");
  rules.push_back({{"type", "field"}, {"ip", ip}, {"outboundTag", "direct"}});
  const Json provider = {{"routing", {{"rules", rules}}},
                         {"outbounds", Json::parse(R"([{"protocol": "vless", "tag": "proxy"},
                                                        {"protocol": "freedom", "tag": "direct"}])")}};
  auto document = build_provider_xray_config(provider, orvane_test::standard_core_settings(), {});
  ASSERT_TRUE(document) << document.error().message();
  const Json& written = document->at("routing").at("rules");
  EXPECT_EQ(written.back().at("ip"), texts(PRIVATE_IP_RANGES));
  EXPECT_LT(to_compact_json(*document).size(), to_compact_json(provider).size());
}

// A provider document of that many lists of one "geoip:private" each, the densest form the core would read: in
// routing rules, or in the DNS servers' expected addresses.
Json many_small_lists(std::size_t lists, bool in_dns) {
  Json provider = {{"outbounds", Json::parse(R"([{"protocol": "vless", "tag": "proxy"},
                                                 {"protocol": "freedom", "tag": "d"}])")}};
  Json& entries = in_dns ? provider["dns"]["servers"] : provider["routing"]["rules"];
  entries = Json::array();
  for (std::size_t i = 0; i < lists; ++i) {
    const Json ip = {"geoip:private"};
    if (in_dns) {
      entries.push_back({{"address", "1.1.1.1"}, {"expectIPs", ip}});
    } else {
      entries.push_back({{"type", "field"}, {"ip", ip}, {"outboundTag", "d"}});
    }
  }
  return provider;
}

std::string build_refusal(const Json& provider) {
  auto built = build_provider_xray_config(provider, orvane_test::standard_core_settings(), {});
  if (built) return "built";
  EXPECT_TRUE(built.error().is<errors::UnusableProfile>());
  return built.error().message();
}

TEST(PrivateGeoExpansionTest, ADocumentThatWouldGrowBeyondItsBudgetIsRefused) {
  const std::string refusal =
      "конфиг провайдера слишком велик: подстановка списков geoip:private и geosite:private увеличила бы его больше "
      "чем вчетверо";
  const std::size_t per_list = added_bytes(PRIVATE_IP_RANGES);
  for (const bool in_dns : {false, true}) {
    SCOPED_TRACE(in_dns ? "dns" : "routing");
    // The most lists whose expansions the budget holds: three times the template's compact size and 64 KiB.
    const auto fits = [&](std::size_t lists) {
      const std::size_t template_bytes = to_compact_json(many_small_lists(lists, in_dns)).size();
      return lists * per_list <=
             GeoExpansionBudget::kTimesTheTemplate * template_bytes + GeoExpansionBudget::kForAnyTemplate;
    };
    std::size_t fitting = 0;
    for (std::size_t step = 16384; step > 0; step /= 2) {
      if (fits(fitting + step)) fitting += step;
    }
    ASSERT_FALSE(fits(fitting + 1));
    ASSERT_GT(fitting, 300u);

    auto built =
        build_provider_xray_config(many_small_lists(fitting, in_dns), orvane_test::standard_core_settings(), {});
    ASSERT_TRUE(built) << built.error().message();
    const Json& entries = in_dns ? built->at("dns").at("servers") : built->at("routing").at("rules");
    EXPECT_EQ(entries.back().at(in_dns ? "expectIPs" : "ip"), texts(PRIVATE_IP_RANGES));
    // What was built stays within four times the template.
    EXPECT_LE(to_compact_json(*built).size(), 4 * to_compact_json(many_small_lists(fitting, in_dns)).size() +
                                                  GeoExpansionBudget::kForAnyTemplate + 4096);

    EXPECT_EQ(build_refusal(many_small_lists(fitting + 1, in_dns)), refusal);
    EXPECT_EQ(build_refusal(many_small_lists(fitting * 4, in_dns)), refusal);
  }
}

TEST(AssetNamesTest, AnExtListMayOnlyNameAFileOfTheAssetFolder) {
  struct Case {
    const char* document;
    const char* refused;  // the value the refusal names; null: accepted
  };
  const Case cases[] = {
      {R"({"routing": {"rules": [{"domain": ["ext:../../../../etc/hostname:x"]}]}})", "ext:../../../../etc/hostname:x"},
      {R"({"routing": {"rules": [{"ip": ["ext:/etc/passwd:y"]}]}})", "ext:/etc/passwd:y"},
      {R"({"dns": {"servers": [{"address": "1.1.1.1", "expectIPs": ["!ext-ip:C:\\x:y"]}]}})", "!ext-ip:C:\\x:y"},
      {R"({"dns": {"servers": [{"domains": ["ext-domain:..:x"]}]}})", "ext-domain:..:x"},
      {R"({"routing": {"rules": [{"domain": ["!!ext-site:lists/ads.dat:x"]}]}})", "!!ext-site:lists/ads.dat:x"},
      {R"({"routing": {"rules": [{"domain": ["ext:lists\\ads.dat:x"]}]}})", "ext:lists\\ads.dat:x"},
      {R"({"routing": {"rules": [{"domain": ["ext:c:\\ads.dat:x"]}]}})", "ext:c:\\ads.dat:x"},
      {R"({"routing": {"rules": [{"domain": ["ext::x"]}]}})", "ext::x"},
      {R"({"routing": {"rules": [{"domain": ["ext:.:x"]}]}})", "ext:.:x"},
      {R"({"Routing": {"rules": [{"domain": ["ext:/etc/passwd:y"]}]}})", "ext:/etc/passwd:y"},
      {R"({"dns": {"hosts": {"ext:../../../../etc/hostname:x": "1.2.3.4"}}})", "ext:../../../../etc/hostname:x"},
      {R"({"DNS": {"Hosts": {"ext:/etc/passwd:y": ["1.2.3.4"]}}})", "ext:/etc/passwd:y"},
      // Plain names of the asset folder, and texts the core does not read as an "ext:" list.
      {R"({"routing": {"rules": [{"domain": ["ext:ads.dat:x", "ext-domain:a..b.dat:x"],
                                   "ip": ["!ext-ip:my_ip.dat:cn", "ext:geoip.dat"]}]},
           "dns": {"servers": [{"domains": ["ext-site:s.dat:y"]}], "hosts": {"ext:hosts.dat:z": "1.2.3.4"}}})",
       nullptr},
      {R"({"routing": {"rules": [{"domain": ["EXT:/etc/passwd:x", " ext:/etc/passwd:x", "domain:ext:/x:y",
                                             "extra:/etc/passwd:x"]}]}})",
       nullptr},
      // Only routing and DNS are read as lists.
      {R"({"outbounds": [{"tag": "ext:/etc/passwd:y"}], "routing": {"ext:/etc/passwd:y": 1}})", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.document);
    const auto checked = check_asset_names(Json::parse(c.document));
    if (!c.refused) {
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
      continue;
    }
    ASSERT_FALSE(checked);
    EXPECT_TRUE(checked.error().is<errors::UnusableProfile>());
    EXPECT_EQ(checked.error().message(), std::string("правила маршрутизации провайдера читают файл вне папки Xray: «") +
                                             c.refused + "» — такой конфиг не запускается");
  }
}

TEST(AssetNamesTest, TheBuildRefusesWhatTheCheckRefuses) {
  const Json provider = Json::parse(R"({"outbounds": [{"protocol": "vless", "tag": "proxy"}],
      "routing": {"rules": [{"type": "field", "ip": ["ext:/etc/passwd:y"], "outboundTag": "proxy"}]}})");
  auto built = build_provider_xray_config(provider, orvane_test::standard_core_settings(), {});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), check_asset_names(provider).error().message());
}

}  // namespace
}  // namespace vpn_core
