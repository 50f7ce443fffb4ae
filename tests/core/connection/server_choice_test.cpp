/*
 * Tests for automatic server choice: which profiles may take part, how the measured ones are
 * ordered, and which errors make it worth trying another server. Ranking joins the candidates to
 * their ping results by id, so the order in which results arrive must not matter. The profiles are
 * built from one usable base, and a case changes just the fields it is about.
 */
#include "core/connection/server_choice.h"

#include <gtest/gtest.h>

namespace vpn_core {
namespace {

// With its defaults this passes the candidate check. The id is random on each call and is what
// links a profile to its ping result.
Profile server(std::string name, ProtocolSettings protocol = Trojan{"secret"}) {
  Profile profile;
  profile.id = Uuid::random_v4();
  profile.name = std::move(name);
  profile.address = "vpn.example.com";
  profile.port = 443;
  profile.protocol = std::move(protocol);
  profile.stream.security = Security::Tls;
  if (std::holds_alternative<Hysteria>(profile.protocol)) profile.stream.network = Network::Hysteria;
  return profile;
}

// The document must be valid JSON, because the parse result is dereferenced straight away, but it
// need not be an object.
Profile with_template(const char* document) {
  Profile profile = server("Провайдер");
  profile.template_ = *parse_json(document);
  return profile;
}

// Balancers rule a template out only when routing is an object whose balancers is an array with
// something in it. Missing, empty or of another type, they leave the profile a candidate.
TEST(AutoSelectCandidate, UsableServersWithoutTheirOwnBalancers) {
  Profile placeholder = server("Осталось 10 дней");
  placeholder.address = "0.0.0.0";
  Profile plain_vless = server("VLESS", Vless{});
  plain_vless.stream.security = Security::None;
  Profile broken_template_fields = with_template(R"({"outbounds":[]})");
  broken_template_fields.stream.network = Network::Http;  // ignored: a template is never refused
  Profile template_placeholder = with_template(R"({"routing":{}})");
  // Port 1 makes this a placeholder row. The check applies to templates too, as the empty routing
  // object alone would have left the profile a candidate.
  template_placeholder.port = 1;

  struct Case {
    std::string name;
    Profile profile;
    bool candidate;
  };
  const Case cases[] = {
      {"plain server", server("A"), true},
      {"hysteria server", server("H", Hysteria{"auth"}), true},
      {"placeholder", placeholder, false},
      {"refused by Xray", plain_vless, false},
      {"template without routing", broken_template_fields, true},
      {"template, balancers missing", with_template(R"({"routing":{"rules":[]}})"), true},
      {"template, balancers empty", with_template(R"({"routing":{"balancers":[]}})"), true},
      {"template, balancers not an array", with_template(R"({"routing":{"balancers":{"tag":"b"}}})"), true},
      {"template, routing not an object", with_template(R"({"routing":[1]})"), true},
      {"template not an object", with_template(R"([{"routing":{"balancers":[{}]}}])"), true},
      {"template with balancers", with_template(R"({"routing":{"balancers":[{"tag":"auto"}]}})"), false},
      {"template placeholder row", template_placeholder, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_auto_select_candidate(c.profile), c.candidate) << c.name;
}

std::vector<std::string> names(const std::vector<RankedServer>& ranked) {
  std::vector<std::string> out;
  for (const RankedServer& entry : ranked) out.push_back(entry.profile.name);
  return out;
}

TEST(RankByLatency, LatencyThenNonHysteriaThenPosition) {
  const std::vector<Profile> candidates = {server("first"), server("second", Hysteria{"a"}), server("third")};
  // Results arrive in completion order, not candidate order.
  const std::vector<PingResult> results = {{candidates[2].id, 40, std::nullopt},
                                           {candidates[0].id, 120, std::nullopt},
                                           {candidates[1].id, 40, std::nullopt}};
  const auto ranked = rank_by_latency(candidates, results);
  // third and second tie at 40 ms and the Hysteria server gives way, so third leads although it
  // stands later in the list.
  EXPECT_EQ(names(ranked), (std::vector<std::string>{"third", "second", "first"}));
  // position is the index among the candidates, not the rank.
  EXPECT_EQ(ranked[0].position, 2u);
  EXPECT_EQ(ranked[0].latency_ms, 40u);
}

TEST(RankByLatency, EqualLatenciesKeepCandidateOrderAmongLikes) {
  const std::vector<Profile> candidates = {server("h1", Hysteria{"a"}), server("a"), server("h2", Hysteria{"b"}),
                                           server("b")};
  std::vector<PingResult> results;
  // Results go in backwards: a sort that broke ties by arrival would give b, a, h2, h1.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) results.push_back({it->id, 7, std::nullopt});
  EXPECT_EQ(names(rank_by_latency(candidates, results)), (std::vector<std::string>{"a", "b", "h1", "h2"}));
}

TEST(RankByLatency, CandidatesWithoutALatencyAreLeftOut) {
  const std::vector<Profile> candidates = {server("failed"), server("answered"), server("no result")};
  // Two candidates drop out, one with an error in place of a latency and one with no result. The
  // last result matches no candidate and is ignored, though its 1 ms would have won.
  const std::vector<PingResult> results = {{candidates[0].id, std::nullopt, "ошибка сети: сервер не ответил вовремя"},
                                           {candidates[1].id, 15, std::nullopt},
                                           {Uuid::random_v4(), 1, std::nullopt}};
  const auto ranked = rank_by_latency(candidates, results);
  EXPECT_EQ(names(ranked), std::vector<std::string>{"answered"});
  EXPECT_EQ(ranked[0].position, 1u);
  EXPECT_TRUE(rank_by_latency(candidates, {}).empty());
}

TEST(NextServerMayHelp, OnlyFailuresOfTheServerItself) {
  // Errors tied to one server, such as its transport, its name lookup or a core process that
  // exited, move on to the next. A busy local port or a missing binary would stop the next server
  // as well.
  const std::pair<CoreError, bool> cases[] = {
      {errors::UnsupportedTransport{"kcp"}, true},
      {errors::UnusableProfile{"нет"}, true},
      {errors::Resolve{"vpn.example.com", "DNS не ответил вовремя"}, true},
      {errors::ProcessDied{"xray", "exit status 1"}, true},
      {errors::PortBusy{10808}, false},
      {errors::BinaryNotFound{"xray", "/data/bin/xray"}, false},
      {errors::Platform{"нет прав"}, false},
      {errors::AlreadyConnected{}, false},
      {errors::Network{"сервер не ответил вовремя"}, false},
      {io_error("запись", IoError{}), false},
  };
  for (const auto& [error, moves_on] : cases) EXPECT_EQ(next_server_may_help(error), moves_on) << error.diagnostic();
}

}  // namespace
}  // namespace vpn_core
