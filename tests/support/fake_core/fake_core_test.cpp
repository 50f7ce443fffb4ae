// The stand-in core itself: the tests of connecting, statistics and subscriptions rely on it relaying real
// traffic and reporting it the way Xray does.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <thread>

#include "core/base/json.h"
#include "core/connection/core_process.h"
#include "platform/loopback.h"
#include "tests/support/lib/eventually.h"
#include "tests/support/lib/helper_failure.h"
#include "tests/support/lib/loopback_address.h"
#include "tests/support/lib/reserved_port.h"
#include "tests/support/lib/scratch.h"

namespace {

using namespace std::chrono_literals;

class FakeCoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvane_test::install_fake_core(dir / "xray");
    orvane_test::install_fake_core(dir / "sing-box");
    server.Get("/hello", [](const httplib::Request&, httplib::Response& response) {
      // The fixed size gives the byte counters a known floor: each fetch brings at least 1000
      // bytes down.
      response.set_content(std::string(1000, 'h'), "text/plain");
    });
    // Binding before the thread starts means web_port is set before a test can read it; the thread
    // only accepts connections.
    web_port = static_cast<std::uint16_t>(server.bind_to_any_port("127.0.0.1"));
    web = std::jthread([this] { server.listen_after_bind(); });
    ASSERT_TRUE(orvane_test::eventually([&] { return server.is_running(); })) << "the web server did not start";
  }
  void TearDown() override { server.stop(); }

  // Started once every port the test uses accepts a connection: the stand-in opens its ports one after the other,
  // as Xray opens its inbounds, so one port that accepts says nothing of the next.
  vpn_core::CoreProcess start(const std::string& name, const vpn_core::Json& document,
                              std::initializer_list<std::uint16_t> ports) {
    // The name picks both the executable and the document: "xray" runs dir/xray on dir/xray.json.
    auto path = dir / (name + ".json");
    orvane_test::write_text(path, vpn_core::to_pretty_json(document));
    auto core = vpn_core::spawn_core(name, dir / name, {"run", "-c", path.string()}, dir.path(), log);
    if (!core) orvane_test::helper_failed("cannot start " + name + ": " + core.error().message());
    for (const std::uint16_t port : ports) {
      bool ended = false;
      // The wait ends on either event, the core's exit or an accepted connection. Without the
      // check for an exit, a core that dies at startup would cost the whole kEventLimit.
      const bool accepts = orvane_test::eventually([&] {
        // A failed query is turned into an empty status and so counts as still running.
        ended = core->child().try_wait().value_or(std::nullopt).has_value();
        return ended || platform::loopback_port_accepts(port, std::chrono::seconds(1));
      });
      // The wait also returns true for an ended core, so accepts alone would let a dead one
      // through.
      if (ended || !accepts) {
        orvane_test::helper_failed(name + " never accepted on port " + std::to_string(port) + ": " +
                                   vpn_core::diagnose_core_failure(*core));
      }
    }
    // Dereferencing gives an lvalue, so the explicit move is what hands the process to the caller.
    return std::move(*core);
  }

  // GET /hello of the web server through the HTTP proxy on the port.
  httplib::Result hello_through_http_proxy(std::uint16_t proxy_port) const {
    // The client is aimed at the web server, and the proxy is set on top, so the core learns the
    // destination from the request itself.
    httplib::Client client("127.0.0.1", web_port);
    client.set_proxy("127.0.0.1", proxy_port);
    return client.Get("/hello");
  }

  static httplib::Result debug_vars(std::uint16_t metrics_port) {
    return httplib::Client("127.0.0.1", metrics_port).Get("/debug/vars");
  }

  // A SOCKS5 CONNECT without authentication; the reply code, and on success the connected socket in `out`.
  static int socks_connect(std::uint16_t proxy_port, const std::string& ipv4, std::uint16_t port, int& out) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in proxy = orvane_test::loopback_address(proxy_port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&proxy), sizeof proxy) != 0) return -1;
    // Version 5, one method offered, method 0 (no authentication).
    unsigned char hello[] = {5, 1, 0};
    send(fd, hello, sizeof hello, 0);
    unsigned char choice[2];
    // The two-byte choice must be taken off the stream here, or it would be read as the start of
    // the ten-byte reply below.
    recv(fd, choice, 2, MSG_WAITALL);
    // Version 5, command 1 (CONNECT), a reserved zero, address type 1 (IPv4); four address bytes
    // and two port bytes follow.
    unsigned char request[10] = {5, 1, 0, 1};
    inet_pton(AF_INET, ipv4.c_str(), request + 4);
    // The port travels high byte first: 8080 is 0x1F90, sent as 31 and then 144.
    request[8] = static_cast<unsigned char>(port >> 8);
    request[9] = static_cast<unsigned char>(port & 0xFF);
    send(fd, request, sizeof request, 0);
    unsigned char reply[10] = {};
    // Ten bytes is a full reply with an IPv4 address. MSG_WAITALL gathers them even when they
    // arrive in pieces, so fewer means that the connection ended or failed.
    if (recv(fd, reply, sizeof reply, MSG_WAITALL) != 10) {
      close(fd);
      return -1;
    }
    out = fd;
    // The second byte is the reply code, 0 for success; -1 is kept for a connection that broke
    // before a full reply.
    return reply[1];
  }

  orvane_test::TempDir dir;
  vpn_core::LogChannel log = vpn_core::make_log_channel();
  httplib::Server server;
  std::uint16_t web_port = 0;
  // Declared after server and so destroyed before it: the jthread joins while the server still
  // exists. The join returns because TearDown has already stopped the accept loop.
  std::jthread web;
};

TEST_F(FakeCoreTest, XrayRelaysSocksAndHttpToLoopbackAndCountsTheBytes) {
  const orvane_test::ReservedPort socks_port;
  const auto socks = socks_port.port();
  const orvane_test::ReservedPort http_port;
  const auto http = http_port.port();
  const orvane_test::ReservedPort metrics_port;
  const auto metrics = metrics_port.port();
  vpn_core::Json document = {
      {"inbounds",
       {{{"port", socks}, {"protocol", "socks"}, {"tag", "socks-in"}},
        {{"port", http}, {"protocol", "http"}, {"tag", "http-in"}}}},
      {"metrics", {{"listen", "127.0.0.1:" + std::to_string(metrics)}, {"tag", "metrics"}}},
      {"stats", vpn_core::Json::object()},
      {"outbounds", {{{"protocol", "vless"}, {"tag", "proxy"}}, {{"protocol", "freedom"}, {"tag", "direct"}}}},
  };
  auto core = start("xray", document, {socks, http, metrics});

  auto plain = hello_through_http_proxy(http);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body.size(), 1000u);

  int tunnel = -1;
  ASSERT_EQ(socks_connect(socks, "127.0.0.1", web_port, tunnel), 0);
  // "Connection: close" makes the web server end the connection after its answer, which is what
  // ends the read loop below.
  std::string request = "GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  send(tunnel, request.data(), request.size(), 0);
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = recv(tunnel, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<std::size_t>(got));
  close(tunnel);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200"));

  int refused = -1;
  // Reply code 2 is SOCKS5's "connection not allowed by ruleset". The address belongs to a range
  // reserved for documentation, so no real host is meant.
  EXPECT_EQ(socks_connect(socks, "192.0.2.1", 80, refused), 2) << "only loopback destinations are relayed";

  auto reply = debug_vars(metrics);
  ASSERT_TRUE(reply);
  auto json = vpn_core::parse_json(reply->body);
  ASSERT_TRUE(json.has_value());
  const auto& outbound = (*json)["stats"]["outbound"];
  // Two bodies of 1000 bytes, one through each inbound. It is a lower bound because the response
  // headers may be counted as well.
  EXPECT_GE(outbound["proxy"]["downlink"].get<std::uint64_t>(), 2000u);
  // The tunnelled request alone sets this floor; the request through the HTTP inbound can only add
  // to it.
  EXPECT_GE(outbound["proxy"]["uplink"].get<std::uint64_t>(), request.size());
  EXPECT_EQ(outbound["direct"]["downlink"].get<std::uint64_t>(), 0u);
}

// The chatter of a busy proxy, for soaks: steady log lines and traffic counters that grow without any traffic.
TEST_F(FakeCoreTest, ChattersWithLogLinesAndGrowingCountersWhenAskedTo) {
  // Both variables are set before the core is started, because a child process gets its
  // environment at launch.
  const orvane_test::ScopedEnvironment lines("FAKE_CORE_LOG_LINES_PER_SECOND", "20");
  const orvane_test::ScopedEnvironment bytes("FAKE_CORE_TRAFFIC_BYTES_PER_SECOND", "2000");
  const orvane_test::ReservedPort socks_port;
  const orvane_test::ReservedPort metrics_port;
  vpn_core::Json document = {
      {"inbounds", {{{"port", socks_port.port()}, {"protocol", "socks"}, {"tag", "socks-in"}}}},
      {"metrics", {{"listen", "127.0.0.1:" + std::to_string(metrics_port.port())}, {"tag", "metrics"}}},
      {"stats", vpn_core::Json::object()},
      {"outbounds", {{{"protocol", "vless"}, {"tag", "proxy"}}}},
  };
  // Subscribed before the start, so that the receiver is already there when the core writes its
  // first line.
  auto receiver = log.subscribe();
  auto core = start("xray", document, {socks_port.port(), metrics_port.port()});

  std::size_t chatter = 0;
  EXPECT_TRUE(orvane_test::eventually([&] {
    // Each poll drains all the lines that are waiting and the count carries over between polls. At
    // 20 lines a second, ten take about half a second.
    while (auto line = receiver.try_recv()) {
      if (line->text.find("accepted tcp:dest.test:443") != std::string::npos) ++chatter;
    }
    return chatter >= 10;
  })) << chatter
      << " chatter lines";
  // A failed request or an unreadable answer counts as 0, so the polling below simply tries again.
  const auto downlink = [&]() -> std::uint64_t {
    auto reply = debug_vars(metrics_port.port());
    if (!reply) return 0;
    auto json = vpn_core::parse_json(reply->body);
    return json ? (*json)["stats"]["outbound"]["proxy"]["downlink"].get<std::uint64_t>() : 0;
  };
  const std::uint64_t first = downlink();
  // No request goes through the proxy in this test, so the growth can only come from the setting.
  // Measured from the first reading, 1000 bytes at 2000 a second take about half a second.
  EXPECT_TRUE(orvane_test::eventually([&] { return downlink() >= first + 1000; }));
}

// The metrics object names no address here, only a tag; the port is that of the inbound carrying
// the same tag, metrics-in.
TEST_F(FakeCoreTest, XrayServesMetricsOnTheInboundTaggedForThem) {
  const orvane_test::ReservedPort socks_port;
  const auto socks = socks_port.port();
  const orvane_test::ReservedPort metrics_port;
  const auto metrics = metrics_port.port();
  vpn_core::Json document = {
      {"inbounds",
       {{{"port", socks}, {"protocol", "socks"}, {"tag", "socks-in"}},
        {{"port", metrics}, {"protocol", "dokodemo-door"}, {"tag", "metrics-in"}}}},
      {"metrics", {{"tag", "metrics-in"}}},
      {"outbounds", {{{"protocol", "freedom"}, {"tag", "proxy"}}}},
  };
  auto core = start("xray", document, {socks, metrics});
  auto reply = debug_vars(metrics);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  auto json = vpn_core::parse_json(reply->body);
  ASSERT_TRUE(json.has_value());
  EXPECT_FALSE(json->contains("stats")) << "without a stats object Xray keeps no counters";
}

// The tun inbound has no port to wait for, so start() is given the mixed one alone. A successful
// fetch shows that the tun entry did not keep the core from serving.
TEST_F(FakeCoreTest, SingBoxOpensItsMixedInboundAndNothingForTun) {
  const orvane_test::ReservedPort mixed_port;
  const auto mixed = mixed_port.port();
  vpn_core::Json document = {
      {"inbounds",
       {{{"type", "tun"}, {"tag", "tun-in"}},
        {{"type", "mixed"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}, {"tag", "mixed-in"}}}},
  };
  auto core = start("sing-box", document, {mixed});
  auto reply = hello_through_http_proxy(mixed);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// As v2ray 4.34 was seen to end in its own network namespace with an inbound's port taken (Xray words it the same
// way without the "v2ray.com/core/" prefixes, and its metrics listener by the address alone), and sing-box too.
TEST_F(FakeCoreTest, APortTakenByAnotherProgramEndsTheCoreAsTheRealOneEnds) {
  // The listener stays open until the test ends, so the port is really occupied during every case.
  auto taken = platform::LoopbackListener::open(0);
  ASSERT_TRUE(taken);
  const std::uint16_t port = taken->port().value();
  // Both Xray documents list this port ahead of the taken one, so a core that opened its ports as
  // it went would already be listening when it met the conflict.
  const orvane_test::ReservedPort free_port;
  const std::string where = "127.0.0.1:" + std::to_string(port);
  // The system's part of the message, shared by all the cases; each puts its own core's prefix in
  // front.
  const std::string refusal = "listen tcp " + where + ": bind: address already in use";
  struct Case {
    std::string what;
    std::string core;
    vpn_core::Json document;
    int exit_code;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"an Xray inbound",
       "xray",
       {{"inbounds",
         {{{"port", free_port.port()}, {"protocol", "socks"}, {"tag", "socks-in"}},
          {{"port", port}, {"protocol", "http"}, {"tag", "http-in"}}}}},
       255,
       "Failed to start: app/proxyman/inbound: failed to listen TCP on " + std::to_string(port) +
           " > transport/internet: failed to listen on address: " + where +
           " > transport/internet/tcp: failed to listen TCP on " + where + " > " + refusal},
      {"Xray's metrics listener",
       "xray",
       {{"inbounds", {{{"port", free_port.port()}, {"protocol", "socks"}, {"tag", "socks-in"}}}},
        {"metrics", {{"listen", where}, {"tag", "metrics"}}}},
       255,
       "Failed to start: " + refusal},
      {"a sing-box inbound",
       "sing-box",
       {{"inbounds", {{{"type", "mixed"}, {"listen", "127.0.0.1"}, {"listen_port", port}, {"tag", "mixed-in"}}}}},
       1,
       "FATAL[0000] start service: start inbound/mixed[mixed-in]: " + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / (c.core + "-taken.json");
    orvane_test::write_text(path, vpn_core::to_pretty_json(c.document));
    auto core = vpn_core::spawn_core(c.core, dir / c.core, {"run", "-c", path.string()}, dir.path(), log);
    ASSERT_TRUE(core.has_value());
    // Two layers are checked: the wait itself may fail, or it may run out of time and give an
    // empty status.
    const auto status = core->child().wait_for(orvane_test::kEventLimit);
    ASSERT_TRUE(status && *status) << "the core did not end";
    EXPECT_EQ((*status)->code, c.exit_code);
    // A process can be gone while its last output is still being read, so the tail is complete
    // only after this wait.
    ASSERT_TRUE(core->wait_for_output_end(std::chrono::minutes(1)));
    const auto lines = core->tail().lines();
    ASSERT_FALSE(lines.empty());
    // The whole line is compared, so a change in any prefix or in the order of the nested causes
    // fails the test.
    EXPECT_EQ(lines.back(), c.line);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("server started") != std::string::npos; }),
              0)
        << "no port listened before the taken one was found";
  }
}

// The core must end by itself with code 23, and the message from waiting for its port must carry
// that code. The colon and space in the expected text belong to the check, as the message goes on
// after the code.
TEST_F(FakeCoreTest, ABrokenDocumentEndsTheCoreLikeXray) {
  orvane_test::write_text(dir / "bad.json", "{ not json");
  auto core = vpn_core::spawn_core("xray", dir / "xray", {"run", "-c", (dir / "bad.json").string()}, dir.path(), log);
  ASSERT_TRUE(core.has_value());
  auto ready = vpn_core::wait_for_core_port(*core, vpn_core::ReadyDelay{orvane_test::kEventLimit});
  ASSERT_FALSE(ready.has_value());
  EXPECT_NE(ready.error().message().find("код выхода 23: "), std::string::npos) << ready.error().message();
}

}  // namespace
