// The loopback listener, the check that a port accepts, the timed connect and the host lookup, all on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "platform/loopback.h"
#include "platform/resolver.h"
#include "platform/tcp_connect.h"
#include "tests/platform/support/closed_port.h"
#include "tests/support/lib/eventually.h"

namespace platform_test {
namespace {

using namespace std::chrono_literals;
using platform::LoopbackListener;
using Kind = platform::TcpConnectFailure::Kind;

TEST(LoopbackListenerTest, TakesAFreePortThatThenAcceptsUntilItCloses) {
  std::uint16_t port = 0;
  {
    auto listener = LoopbackListener::open(0);
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    port = listener->port().value();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(platform::loopback_port_accepts(port, orvane_test::kEventLimit));
    EXPECT_FALSE(LoopbackListener::open(port).has_value()) << "the port is taken while the listener lives";
    LoopbackListener moved = std::move(*listener);
    EXPECT_EQ(moved.port().value(), port);
    EXPECT_TRUE(platform::loopback_port_accepts(port, orvane_test::kEventLimit));
  }
  EXPECT_FALSE(platform::loopback_port_accepts(port, orvane_test::kEventLimit));
  auto again = LoopbackListener::open(port);
  EXPECT_TRUE(again.has_value()) << "a closed listener's port is free again";
}

TEST(TcpConnectTest, ConnectsToAListenerAndTellsARefusalFromATimeout) {
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port().value();
  for (const char* address : {"127.0.0.1", "::ffff:127.0.0.1"}) {
    SCOPED_TRACE(address);
    const auto connected = platform::connect_tcp_once(address, port, orvane_test::kEventLimit);
    EXPECT_TRUE(connected.has_value()) << (connected ? "" : connected.error().system_text);
  }

  const ClosedPort closed;
  const auto refused = platform::connect_tcp_once("127.0.0.1", closed.port(), orvane_test::kEventLimit);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, Kind::Failed);
  EXPECT_FALSE(refused.error().system_text.empty());

  const auto not_numeric = platform::connect_tcp_once("localhost", port, orvane_test::kEventLimit);
  ASSERT_FALSE(not_numeric.has_value()) << "only numeric addresses are taken";
  EXPECT_EQ(not_numeric.error().kind, Kind::Failed);
}

TEST(TcpConnectTest, AHandshakeThatIsNeverAnsweredTimesOut) {
  // The listener never accepts. Connections closed by their client wait in its accept queue until they are
  // accepted; once that queue is full, the Linux kernel (and so Wine on it) ignores further handshakes.
  auto listener = LoopbackListener::open(0);
  ASSERT_TRUE(listener.has_value());
  const std::uint16_t port = listener->port().value();
  std::optional<platform::TcpConnectFailure> failure;
  std::chrono::steady_clock::duration waited{};
  for (int attempt = 0; attempt < 64 && !failure; ++attempt) {
    const auto begin = std::chrono::steady_clock::now();
    const auto connected = platform::connect_tcp_once("127.0.0.1", port, 300ms);
    waited = std::chrono::steady_clock::now() - begin;
    if (!connected) failure = connected.error();
  }
  ASSERT_TRUE(failure.has_value()) << "every handshake was answered";
  EXPECT_EQ(failure->kind, Kind::TimedOut) << failure->system_text;
  EXPECT_GE(waited, 290ms);
  // Ended by its own limit, not by the system's (over two minutes of handshake repeats); the bound is far above
  // the limit so that no loaded machine reaches it.
  EXPECT_LT(waited, 60s);
}

TEST(ResolverTest, LocalhostAndNumericHostsResolveToLoopbackAddresses) {
  const auto localhost = platform::resolve_host("localhost", 443);
  ASSERT_TRUE(localhost.has_value()) << localhost.error();
  ASSERT_FALSE(localhost->empty());
  for (const auto& address : *localhost) {
    EXPECT_TRUE(address == "::1" || address.starts_with("127.")) << address;
  }
  for (const std::string numeric : {"127.0.0.1", "::1"}) {
    const auto answers = platform::resolve_host(numeric, 80);
    ASSERT_TRUE(answers.has_value()) << answers.error();
    EXPECT_TRUE(std::ranges::all_of(*answers, [&](const std::string& answer) { return answer == numeric; }));
    EXPECT_FALSE(answers->empty());
  }
}

}  // namespace
}  // namespace platform_test
