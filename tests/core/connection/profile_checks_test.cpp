/*
 * Tests the steps between a stored server profile and an address to connect to: refusing profiles
 * that cannot work, then turning the server name into IP addresses within a time limit. The
 * profile checks need no network and are compared by their exact texts. The lookups take a
 * HostResolver from the caller, so lambdas and StandInResolver answer here in place of DNS. A
 * lookup yields either addresses or an error text, and the lookup of many names returns one such
 * answer per name, in the order asked. Where the limit itself is tested across many names, a
 * ManualClock replaces real waiting.
 */
#include "core/connection/profile_checks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "core/base/clock.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/stand_in_resolver.h"

namespace vpn_core {
namespace {

// The defaults, TLS over TCP on port 443, pass the checks for a VLESS server, so a case states
// just what it changes. No REALITY key is set: a profile with Security::Reality is refused until
// the test adds one.
Profile make_profile(ProtocolSettings protocol, std::string address, Network network = Network::Tcp,
                     Security security = Security::Tls) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = "Сервер";
  profile.address = std::move(address);
  profile.port = 443;
  profile.protocol = std::move(protocol);
  profile.stream.network = network;
  profile.stream.security = security;
  return profile;
}

// The refusals are compared as whole texts, so a new wording in the checks has to be made here as
// well.
const std::string kPlainVless =
    "Xray запрещает VLESS без TLS или REALITY для публичных серверов: трафик шёл бы открытым текстом";
const std::string kPlainTrojan =
    "Xray запрещает Trojan без TLS или REALITY для публичных серверов: трафик шёл бы открытым текстом";
const std::string kHttp2 =
    "транспорт HTTP/2 удалён из Xray и заменён на XHTTP — попросите провайдера обновить сервер или выберите другой";
const std::string kHysteriaTransport = "Hysteria работает только со своим транспортом — профиль повреждён";
const std::string kHysteriaTls = "Hysteria 2 работает только поверх TLS";
const std::string kRealityKey = "в профиле REALITY нет публичного ключа сервера (параметр pbk)";

// A profile can break several rules, and the first one decides which text the user sees. Hysteria
// over HTTP/2 without TLS breaks the rules on HTTP/2, on the transport and on TLS, and must report
// HTTP/2.
TEST(ValidateProfileForXray, RulesInOrder) {
  struct Case {
    std::string name;
    Profile profile;
    std::string refusal;  // empty: accepted
  };
  // The same profile as in the "http transport first" case, apart from the template, so the
  // template alone explains why it is accepted. An empty object is enough.
  Profile with_template = make_profile(Hysteria{"a"}, "example.com", Network::Http, Security::None);
  with_template.template_ = Json::object();
  Profile reality =
      make_profile(Vless{"u", "xtls-rprx-vision", std::nullopt}, "example.com", Network::Tcp, Security::Reality);
  // A copy that differs in the key alone, so that the last two cases test the key and nothing
  // else.
  Profile reality_with_key = reality;
  reality_with_key.stream.public_key = "pbk";

  const std::vector<Case> cases = {
      {"template skips every check", with_template, ""},
      {"http transport first", make_profile(Hysteria{"a"}, "example.com", Network::Http, Security::None), kHttp2},
      {"shadowsocks over hysteria transport",
       make_profile(Shadowsocks{"aes-128-gcm", "p"}, "example.com", Network::Hysteria, Security::None),
       kHysteriaTransport},
      {"hysteria over tcp", make_profile(Hysteria{"a"}, "example.com", Network::Tcp), kHysteriaTransport},
      {"hysteria with reality", make_profile(Hysteria{"a"}, "example.com", Network::Hysteria, Security::Reality),
       kHysteriaTls},
      {"hysteria with tls", make_profile(Hysteria{"a"}, "example.com", Network::Hysteria, Security::Tls), ""},
      {"plain vless to a public name", make_profile(Vless{"u"}, "example.com", Network::Tcp, Security::None),
       kPlainVless},
      {"plain vless to 192.168/16", make_profile(Vless{"u"}, "192.168.1.10", Network::Ws, Security::None), ""},
      {"plain vless to name.lan.", make_profile(Vless{"u"}, "router.lan.", Network::Tcp, Security::None), ""},
      {"plain vless to Internal", make_profile(Vless{"u"}, "srv.Corp.InTeRnAl", Network::Tcp, Security::None), ""},
      {"plain vless to lan.example.com", make_profile(Vless{"u"}, "lan.example.com", Network::Tcp, Security::None),
       kPlainVless},
      {"plain vless to localhost", make_profile(Vless{"u"}, "localhost", Network::Tcp, Security::None), ""},
      // The address is judged as it is dialled: full-width digits and dots are 10.0.0.1.
      {"plain vless to a full-width private address",
       make_profile(Vless{"u"}, "\uFF11\uFF10\uFF0E\uFF10\uFF0E\uFF10\uFF0E\uFF11", Network::Tcp, Security::None), ""},
      {"plain vless to a Cyrillic public name",
       make_profile(Vless{"u"}, "%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84", Network::Tcp, Security::None),
       kPlainVless},
      {"plain vless with encryption",
       make_profile(Vless{"u", std::nullopt, "none"}, "example.com", Network::Tcp, Security::None), ""},
      {"plain trojan to a public address", make_profile(Trojan{"p"}, "203.0.113.7", Network::Tcp, Security::None),
       kPlainTrojan},
      {"plain trojan to fd00::1", make_profile(Trojan{"p"}, "fd00::1", Network::Tcp, Security::None), ""},
      {"plain trojan to 100.64/10", make_profile(Trojan{"p"}, "100.127.0.1", Network::Tcp, Security::None), ""},
      {"plain trojan to 100.128.0.1", make_profile(Trojan{"p"}, "100.128.0.1", Network::Tcp, Security::None),
       kPlainTrojan},
      {"plain trojan to 172.32.0.1", make_profile(Trojan{"p"}, "172.32.0.1", Network::Tcp, Security::None),
       kPlainTrojan},
      {"plain vmess to a public host", make_profile(Vmess{"u", 0, "auto"}, "example.com", Network::Tcp, Security::None),
       ""},
      {"reality without a key", reality, kRealityKey},
      {"reality with a key", reality_with_key, ""},
  };
  for (const auto& [name, profile, refusal] : cases) {
    const auto result = validate_profile_for_xray(profile);
    if (refusal.empty()) {
      // The message is built only when the check fails, which is when there is an error to read;
      // on success error() must not be called.
      EXPECT_TRUE(result) << name << ": " << result.error().message();
    } else {
      // ASSERT, because the next lines read the error and an accepted profile has none. It ends
      // the whole test, so the rows after it are not run.
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error().kind(), CoreErrorKind::UnusableProfile) << name;
      EXPECT_EQ(result.error().message(), refusal) << name;
    }
  }
}

// The profile also uses the removed HTTP/2 transport, so this text shows that the name is checked
// before the transport. %C3%A9 is "é" in UTF-8, and the message shows the decoded name. The kind
// is ProfileParse, not the UnusableProfile of the other refusals.
TEST(ValidateProfileForXray, ServerNameThatCannotBeDialledComesFirst) {
  const auto result = validate_profile_for_xray(make_profile(Vless{"u"}, "%C3%A9(.example", Network::Http));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), CoreErrorKind::ProfileParse);
  EXPECT_EQ(result.error().message(),
            "не удалось разобрать ссылку на сервер: имя сервера «é(.example» не является допустимым доменным именем "
            "(IDNA)");
}

TEST(RejectPlaceholderProfile, NamesTheRow) {
  Profile row = make_profile(Vless{"u"}, "0.0.0.0");
  row.name = "Осталось 10 дней";
  const auto refused = reject_placeholder_profile(row);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "«Осталось 10 дней» — информационная запись подписки, а не сервер");
  EXPECT_TRUE(reject_placeholder_profile(make_profile(Vless{"u"}, "example.com")));
}

TEST(LookupServerAddresses, LiteralsNeedNoLookup) {
  // ADD_FAILURE marks the test as failed but does not leave the lambda, so a result still has to
  // be returned.
  const HostResolver never = [](const std::string&,
                                std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    ADD_FAILURE() << "resolver called for a literal";
    return std::unexpected(std::string("unused"));
  };
  for (const std::string host : {"203.0.113.7", "2001:db8::1"}) {
    const auto addresses = lookup_server_addresses(host, 443, std::chrono::seconds(1), never);
    ASSERT_TRUE(addresses) << host;
    ASSERT_EQ(addresses->size(), 1u);
    EXPECT_EQ(format_ip(addresses->front()), host);
  }
}

TEST(LookupServerAddresses, AnswerOrderRepeatsDroppedAndIpv4Preferred) {
  const HostResolver resolver = [](const std::string& host,
                                   std::uint16_t port) -> std::expected<std::vector<std::string>, std::string> {
    EXPECT_EQ(host, "vpn.example");
    EXPECT_EQ(port, 8443);
    return std::vector<std::string>{"2001:db8::5", "198.51.100.4", "2001:db8::5", "198.51.100.9", "fe80::1%eth0"};
  };
  const auto addresses = lookup_server_addresses("vpn.example", 8443, orvane_test::kEventLimit, resolver);
  ASSERT_TRUE(addresses);
  ASSERT_EQ(addresses->size(), 3u);
  EXPECT_EQ(format_ip((*addresses)[0]), "2001:db8::5");
  EXPECT_EQ(format_ip((*addresses)[1]), "198.51.100.4");
  EXPECT_EQ(format_ip(preferred_address(*addresses)), "198.51.100.4");
  const std::vector<IpAddress> only_v6 = {*parse_ip_literal("2001:db8::7")};
  EXPECT_EQ(format_ip(preferred_address(only_v6)), "2001:db8::7");
}

// The resolver's own error text is passed on unchanged. An empty answer and a passed limit have
// texts of their own, so the three failures can be told apart.
TEST(LookupServerAddresses, FailureTexts) {
  const HostResolver failing = [](const std::string&,
                                  std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    return std::unexpected(std::string("Name or service not known"));
  };
  const HostResolver empty = [](const std::string&,
                                std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    return std::vector<std::string>{};
  };
  // The lookup that hangs outlives the call that gave up on it, so the resolver holds a share of
  // the flag. A reference to a local variable could be read after this test had returned.
  auto release = std::make_shared<std::atomic<bool>>(false);
  const HostResolver hanging = [release](const std::string&,
                                         std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return std::vector<std::string>{"192.0.2.1"};
  };
  EXPECT_EQ(lookup_server_addresses("a.example", 1, orvane_test::kEventLimit, failing).error(),
            "Name or service not known");
  EXPECT_EQ(lookup_server_addresses("a.example", 1, orvane_test::kEventLimit, empty).error(),
            "DNS не вернул ни одного адреса");
  // The lookup answers only once released: that the call returned at all is the limit's doing.
  EXPECT_EQ(lookup_server_addresses("a.example", 1, std::chrono::milliseconds(100), hanging).error(),
            "DNS не ответил вовремя");
  // Lets the abandoned lookup leave its loop; without this it would go on polling after the test.
  release->store(true);
}

// Turns each answer into one line for comparing whole lists: the first address, with " …" after it
// if there are more, or the error text. front() relies on a successful answer holding at least one
// address.
std::vector<std::string> texts_of(const std::vector<LookupAnswer>& answers) {
  std::vector<std::string> texts;
  for (const LookupAnswer& answer : answers) {
    texts.push_back(answer ? format_ip(answer->front()) + (answer->size() > 1 ? " …" : "") : answer.error());
  }
  return texts;
}

TEST(LookupServerAddressesAll, AnswersInLookupOrderWhicheverAnswersFirst) {
  // The first name answers only once the others have: it can answer at all only if they were asked meanwhile.
  std::atomic<int> answered = 0;
  const HostResolver resolver = [&](const std::string& host,
                                    std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    if (host == "slow.test") {
      EXPECT_TRUE(orvane_test::eventually([&] { return answered == 3; }));
      return std::vector<std::string>{"198.51.100.1"};
    }
    // Counted before the results are chosen, so that the names that fail count too.
    ++answered;
    if (host == "fast.test") return std::vector<std::string>{"2001:db8::2", "198.51.100.2"};
    // A text that is no IP address is dropped, which leaves an empty list and gives the same error
    // as an empty answer.
    if (host == "empty.test") return std::vector<std::string>{"not an address"};
    return std::unexpected(std::string("Name or service not known"));
  };
  const std::vector<HostLookup> lookups = {
      {"slow.test", 443}, {"203.0.113.7", 443}, {"fast.test", 8443}, {"gone.test", 443}, {"empty.test", 443}};
  const auto answers = lookup_server_addresses_all(lookups, orvane_test::kEventLimit, resolver);
  EXPECT_EQ(texts_of(answers),
            (std::vector<std::string>{"198.51.100.1", "203.0.113.7", "2001:db8::2 …", "Name or service not known",
                                      "DNS не вернул ни одного адреса"}));
  // No names give an empty list of answers, not an error.
  EXPECT_TRUE(lookup_server_addresses_all({}, orvane_test::kEventLimit, resolver).empty());
}

TEST(LookupServerAddressesAll, ManyNamesAtMostSoManyAtOnce) {
  orvane_test::StandInResolver::Answers table;
  std::vector<HostLookup> lookups;
  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    const std::string address = fmt::format("10.0.{}.{}", i / 250, i % 250);
    table[fmt::format("s{}.test", i)] = {address};
    lookups.push_back({fmt::format("s{}.test", i), 443});
    expected.push_back(address);
  }
  orvane_test::StandInResolver names(table, std::chrono::milliseconds(1));
  EXPECT_EQ(texts_of(lookup_server_addresses_all(lookups, orvane_test::kEventLimit, names.resolver())), expected);
  EXPECT_EQ(names.calls(), 500);
  // An upper bound, because how many lookups really overlap depends on how the threads are
  // scheduled.
  EXPECT_LE(names.most_at_once(), static_cast<int>(kLookupsAtOnce));
}

// Names that never answer: one sleep until one limit after the call, and when it has passed every name fails, also
// those never asked, since every worker was still waiting for an answer.
TEST(LookupServerAddressesAll, OneLimitForAllNamesThatNeverAnswer) {
  for (const std::size_t count : {std::size_t{25}, std::size_t{500}}) {
    SCOPED_TRACE(count);
    // This clock moves only when the test advances it, so the six seconds pass at once and the
    // deadline can be compared exactly.
    ManualClock clock;
    const auto start = clock.now();
    std::vector<HostLookup> lookups;
    for (std::size_t i = 0; i < count; ++i) lookups.push_back({fmt::format("s{}.test", i), 443});
    // The destructor of a future from std::async waits for its task. Locals are destroyed in
    // reverse order, so the future has to be declared before the resolver; the other way round, a
    // failed ASSERT would wait here with the lookups still pending.
    std::future<std::vector<LookupAnswer>> answers;
    // Goes first: the lookups still waiting then answer, so that the call ends however a check below failed.
    orvane_test::StandInResolver never({}, orvane_test::kEventLimit);
    // The lookups and the clock are taken by reference, which holds because they are declared
    // before the future and so outlive the task. The resolver is copied into it.
    answers = std::async(std::launch::async, [&, resolve = never.resolver()] {
      return lookup_server_addresses_all(lookups, std::chrono::seconds(6), resolve, clock);
    });
    const int asked = static_cast<int>(std::min(count, kLookupsAtOnce));
    // Both waits must come before the clock is advanced: the lookups have to be under way and the
    // sleep begun, or the limit would not be tested against names that are still waiting.
    ASSERT_TRUE(orvane_test::eventually([&] { return never.calls() == asked; }));
    ASSERT_TRUE(clock.wait_for_sleeps_begun(1, orvane_test::kEventLimit));
    // The deadline counts from the start of the call and is the same for 25 and for 500 names, so
    // names that queue for a worker add no time.
    EXPECT_EQ(clock.next_deadline(), start + std::chrono::seconds(6));
    EXPECT_EQ(never.most_at_once(), asked);

    clock.advance(std::chrono::seconds(6));
    // The wait is bounded, so a call that ignores its limit fails here instead of blocking in
    // get().
    ASSERT_EQ(answers.wait_for(orvane_test::kEventLimit), std::future_status::ready);
    EXPECT_EQ(texts_of(answers.get()), std::vector<std::string>(count, "DNS не ответил вовремя"));
    EXPECT_EQ(clock.sleeps_begun(), 1u);
    EXPECT_EQ(never.calls(), asked) << "no lookup begins after the limit";
  }
}

// A failed lookup is an answer, but an exception is a fault and must reach the caller even if it
// is thrown on another thread and the other name was answered. If it escaped on a std::thread, it
// would end the program. The lookup of a single name keeps the same rule.
TEST(LookupServerAddressesAll, AFaultOfTheResolverReachesTheCaller) {
  const HostResolver resolver = [](const std::string& host,
                                   std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    if (host == "broken.test") throw std::runtime_error("no thread for the lookup");
    return std::vector<std::string>{"198.51.100.1"};
  };
  EXPECT_THROW(lookup_server_addresses_all({{"a.test", 1}, {"broken.test", 1}}, orvane_test::kEventLimit, resolver),
               std::runtime_error);
  EXPECT_THROW(lookup_server_addresses("broken.test", 1, orvane_test::kEventLimit, resolver), std::runtime_error);
}

}  // namespace
}  // namespace vpn_core
