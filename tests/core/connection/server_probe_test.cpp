/*
 * Tests for measuring the time a TCP connect to a server takes. A probe looks up the host if it is
 * a name, connects within a limit, and reports a latency or an error text under the target's id;
 * probe_servers runs many probes side by side, at most twelve at once, and returns results as they
 * finish. The servers are local ports that accept, refuse, stay silent or answer late, and names
 * are answered by a resolver set up in the test. Most timing checks are lower bounds, which a slow
 * machine cannot break.
 */
#include "core/connection/server_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "tests/support/lib/eventually.h"
#include "tests/support/lib/stand_in_resolver.h"
#include "tests/support/lib/tcp_ports.h"

namespace vpn_core {
namespace {

using orvane_test::StandInResolver;
using std::chrono::milliseconds;

// The fresh id lets a test find the result of one target, since results need not come back in the
// order of the targets.
ProbeTarget target(std::string address, std::uint16_t port) { return {std::move(address), Uuid::random_v4(), port}; }

milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
}

// The part in brackets is the system's own message for ECONNREFUSED, whose wording differs between
// platforms, so it is asked for rather than spelt out.
const std::string kRefused =
    "ошибка сети: сервер не принимает соединения (" + std::system_category().message(ECONNREFUSED) + ")";
const std::string kNoAnswer = "ошибка сети: сервер не ответил вовремя";

TEST(ServerProbe, OpenPortGivesALatencyOfAtLeastOneMillisecond) {
  orvane_test::OpenPort server;
  // The second address is the IPv6-mapped form of the first and must reach the same port.
  for (const std::string address : {"127.0.0.1", "::ffff:127.0.0.1"}) {
    const ProbeTarget probed = target(address, server.port());
    const PingResult result = probe_server(probed, milliseconds(4000));
    EXPECT_EQ(result.id, probed.id);
    ASSERT_TRUE(result.latency_ms) << address << ": " << result.error.value_or("");
    EXPECT_GE(*result.latency_ms, 1u);
    EXPECT_FALSE(result.error);
  }
}

TEST(ServerProbe, ConnectFailuresBecomeNetworkTexts) {
  orvane_test::ClosedPort closed;
  orvane_test::UnansweredPort unanswered;
  const PingResult refused = probe_server(target("127.0.0.1", closed.port()), milliseconds(4000));
  EXPECT_FALSE(refused.latency_ms);
  EXPECT_EQ(refused.error, kRefused);

  const auto start = std::chrono::steady_clock::now();
  const PingResult silent = probe_server(target("127.0.0.1", unanswered.port()), milliseconds(300));
  // A silent port has to use up the whole limit; an earlier return would mean that the wait was
  // cut short.
  EXPECT_GE(elapsed_since(start), milliseconds(300));
  EXPECT_FALSE(silent.latency_ms);
  EXPECT_EQ(silent.error, kNoAnswer);
}

TEST(ServerProbe, LookupFailuresBecomeResolveTexts) {
  // Answers after 3000 ms, far beyond the 200 ms limit used below, so the lookup itself runs out
  // of time.
  StandInResolver slow({{"slow.test", {"127.0.0.1"}}}, milliseconds(3000));
  // An empty answer and an answer without a usable address end in the same error, as neither
  // leaves anything to dial. unknown.test is not in the table, so the resolver's own failure text
  // is passed on.
  StandInResolver names({{"empty.test", {}}, {"junk.test", {"not an address"}}});
  struct Case {
    std::string host;
    const StandInResolver& resolver;
    std::string details;
  };
  const Case cases[] = {
      {"slow.test", slow, "DNS не ответил вовремя"},
      {"empty.test", names, "DNS не вернул ни одного адреса"},
      {"junk.test", names, "DNS не вернул ни одного адреса"},
      {"unknown.test", names, "Name or service not known"},
  };
  for (const Case& c : cases) {
    const PingResult result = probe_server(target(c.host, 443), milliseconds(200), c.resolver.resolver());
    EXPECT_FALSE(result.latency_ms) << c.host;
    EXPECT_EQ(result.error, "не удалось определить IP-адрес сервера «" + c.host + "»: " + c.details);
  }
}

TEST(ServerProbe, TheConnectGetsAFreshLimitAfterASlowLookup) {
  orvane_test::UnansweredPort unanswered;
  StandInResolver slow({{"slow.test", {"127.0.0.1"}}}, milliseconds(250));
  const auto start = std::chrono::steady_clock::now();
  const PingResult result = probe_server(target("slow.test", unanswered.port()), milliseconds(400), slow.resolver());
  EXPECT_EQ(result.error, kNoAnswer);
  // 250 ms of lookup plus a full 400 ms of connect. If both shared one limit, the probe would end
  // after about 400 ms.
  EXPECT_GE(elapsed_since(start), milliseconds(250 + 400));
}

TEST(ServerProbe, AHostWithBothFamiliesIsDialledAtItsIpv4Address) {
  orvane_test::OpenPort server;
  // Nothing listens on [::1] at that port, so dialling the IPv6 address first would be refused.
  StandInResolver names({{"dual.test", {"::1", "127.0.0.1"}}, {"v6only.test", {"::ffff:127.0.0.1"}}});
  for (const std::string host : {"dual.test", "v6only.test"}) {
    const PingResult result = probe_server(target(host, server.port()), milliseconds(4000), names.resolver());
    EXPECT_TRUE(result.latency_ms) << host << ": " << result.error.value_or("");
  }
}

// A link keeps a name that is not ASCII percent-encoded; the probe looks up its ASCII form, and a name that IDNA
// refuses is reported without a lookup.
TEST(ServerProbe, ANonAsciiNameIsLookedUpInItsAsciiForm) {
  orvane_test::OpenPort server;
  // The table holds only the ASCII form, so a lookup under the percent-encoded or the Unicode name
  // would find nothing.
  StandInResolver names(StandInResolver::Answers{{"xn--e1afmkfd.xn--p1ai", {"127.0.0.1"}}});
  const PingResult result = probe_server(target("%D0%BF%D1%80%D0%B8%D0%BC%D0%B5%D1%80.%D1%80%D1%84", server.port()),
                                         milliseconds(4000), names.resolver());
  EXPECT_TRUE(result.latency_ms) << result.error.value_or("");

  // %C3%A9 decodes to é, which is why the error shows the readable name; the bracket is what IDNA
  // refuses.
  const PingResult refused = probe_server(target("%C3%A9(.test", server.port()), milliseconds(4000), names.resolver());
  EXPECT_EQ(refused.error,
            "не удалось разобрать ссылку на сервер: имя сервера «é(.test» не является допустимым "
            "доменным именем (IDNA)");
  // The single call belongs to the first probe: the refused name never reached the resolver.
  EXPECT_EQ(names.calls(), 1);
}

// Elapsed time is cut down to whole milliseconds, not rounded, and then raised to at least 1: 1999
// µs gives 1, 120999 µs gives 120, and 0 gives 1.
TEST(ServerProbe, LatencyIsWholeMillisecondsNeverZero) {
  using namespace std::chrono;
  struct Case {
    nanoseconds elapsed;
    std::uint32_t latency;
  };
  // The upper bound is the largest 32-bit unsigned value. One millisecond more would wrap to 0 in
  // a plain conversion; here it stays at the bound, as does a span of a hundred years.
  const Case cases[] = {
      {nanoseconds(0), 1},
      {microseconds(40), 1},
      {microseconds(1999), 1},
      {milliseconds(2), 2},
      {microseconds(120'999), 120},
      {milliseconds(4000), 4000},
      {milliseconds(4'294'967'295LL), 4'294'967'295u},
      {milliseconds(4'294'967'296LL), 4'294'967'295u},
      {hours(24 * 365 * 100), 4'294'967'295u},
  };
  for (const Case& c : cases) EXPECT_EQ(latency_from_elapsed(c.elapsed), c.latency) << c.elapsed.count();
}

TEST(PingResultJson, KeysInOrderWithNulls) {
  // Given in upper case on purpose: the JSON must carry the id in lower case. Both latencyMs and
  // error are written for each result, with null for the one that is not set.
  const Uuid id = *Uuid::parse("0F5D2A4E-1B3C-4D5E-8F90-A1B2C3D4E5F6");
  const std::vector<PingResult> results = {{id, 42, std::nullopt}, {id, std::nullopt, kNoAnswer}};
  EXPECT_EQ(to_compact_json(ping_results_to_json(results)),
            R"([{"id":"0f5d2a4e-1b3c-4d5e-8f90-a1b2c3d4e5f6","latencyMs":42,"error":null},)"
            R"({"id":"0f5d2a4e-1b3c-4d5e-8f90-a1b2c3d4e5f6","latencyMs":null,"error":")" +
                kNoAnswer + R"("}])");
  EXPECT_EQ(to_compact_json(ping_results_to_json({})), "[]");
}

TEST(ProbeServers, AtMostTwelveLookupsAtOnce) {
  std::map<std::string, std::vector<std::string>> table;
  std::vector<ProbeTarget> targets;
  orvane_test::OpenPort server;
  for (int i = 0; i < 30; ++i) {
    const std::string host = "server-" + std::to_string(i) + ".test";
    table[host] = {"127.0.0.1"};
    targets.push_back(target(host, server.port()));
  }
  // The 150 ms delay keeps lookups open long enough to overlap, so that the resolver's count of
  // simultaneous calls means something.
  StandInResolver names(table, milliseconds(150));
  const std::vector<PingResult> results = probe_servers(targets, orvane_test::kEventLimit, names.resolver());
  EXPECT_EQ(results.size(), 30u);
  // One lookup per target, with none repeated or skipped.
  EXPECT_EQ(names.calls(), 30);
  EXPECT_LE(names.most_at_once(), 12);
  EXPECT_GT(names.most_at_once(), 1);  // they do overlap
  for (const PingResult& result : results) EXPECT_TRUE(result.latency_ms) << result.error.value_or("");
}

TEST(ProbeServers, AtMostTwelveConnectsAtOnce) {
  // 25 connects that each wait out a 300 ms limit need three rounds when at most 12 run at once (two rounds
  // with 13, one without a limit).
  orvane_test::UnansweredPort unanswered;
  std::vector<ProbeTarget> targets;
  for (int i = 0; i < 25; ++i) targets.push_back(target("127.0.0.1", unanswered.port()));
  const auto start = std::chrono::steady_clock::now();
  const std::vector<PingResult> results = probe_servers(targets, milliseconds(300));
  // 25 probes run as 12, 12 and 1, and each round lasts 300 ms, which makes 900 ms the least
  // possible time.
  EXPECT_GE(elapsed_since(start), milliseconds(3 * 300));
  ASSERT_EQ(results.size(), 25u);
  for (const PingResult& result : results) EXPECT_EQ(result.error, kNoAnswer);
}

TEST(ProbeServers, ResultsComeInTheOrderTheProbesFinish) {
  orvane_test::UnansweredPort slow;
  orvane_test::OpenPort fast;
  orvane_test::ClosedPort refused;
  const std::vector<ProbeTarget> targets = {target("127.0.0.1", slow.port()), target("127.0.0.1", fast.port()),
                                            target("127.0.0.1", refused.port())};
  const std::vector<PingResult> results = probe_servers(targets, milliseconds(1000));
  ASSERT_EQ(results.size(), 3u);
  // The silent port is first in the list but waits out its 1000 ms, so its result comes last. The
  // order of the other two is not fixed, hence the search by id below.
  EXPECT_EQ(results.back().id, targets[0].id);
  EXPECT_EQ(results.back().error, kNoAnswer);
  const auto fast_result =
      std::find_if(results.begin(), results.end(), [&](const PingResult& r) { return r.id == targets[1].id; });
  ASSERT_NE(fast_result, results.end());
  EXPECT_TRUE(fast_result->latency_ms);
}

TEST(ProbeServers, ASlowHandshakeIsMeasured) {
  // The first SYN meets a full queue; the repeat, about 1 s later, is answered.
  orvane_test::LateAnsweringPort late(milliseconds(300));
  // The 4000 ms limit leaves room for the repeated SYN; a limit under a second would end the probe
  // before it.
  const PingResult result = probe_server(target("127.0.0.1", late.port()), milliseconds(4000));
  ASSERT_TRUE(result.latency_ms) << result.error.value_or("");
  // The latency has to include the time the port kept the connect waiting, not just the final
  // exchange.
  EXPECT_GE(*result.latency_ms, 300u);
}

TEST(ProbeServers, AProbeThatBreaksStillAnswersForItsServer) {
  orvane_test::OpenPort server;
  const std::vector<ProbeTarget> targets = {target("broken.test", server.port()), target("127.0.0.1", server.port())};
  // Throws instead of returning an error, to show that an exception inside one probe does not
  // escape from probe_servers.
  const HostResolver breaking = [](const std::string&,
                                   std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread left");
  };
  const std::vector<PingResult> results = probe_servers(targets, milliseconds(4000), breaking);
  // Both targets still get a result, so a caller waiting on the broken server's id is not left
  // without an answer.
  ASSERT_EQ(results.size(), 2u);
  const auto broken =
      std::find_if(results.begin(), results.end(), [&](const PingResult& r) { return r.id == targets[0].id; });
  ASSERT_NE(broken, results.end());
  EXPECT_FALSE(broken->latency_ms);
  // Only part of the text is compared, because the what() of a system_error also carries the
  // system's description of EAGAIN.
  EXPECT_NE(broken->error.value_or("").find("замер задержки прерван: no thread left"), std::string::npos)
      << broken->error.value_or("");
}

TEST(ProbeServers, NoTargetsNoResults) { EXPECT_TRUE(probe_servers({}, milliseconds(4000)).empty()); }

}  // namespace
}  // namespace vpn_core
