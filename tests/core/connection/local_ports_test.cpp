/*
 * Checks the busy-port test and the search for two free ports against real loopback sockets,
 * opening a listener on a reserved port and closing it again to see the answer change.
 */
#include "core/connection/local_ports.h"

#include <gtest/gtest.h>

#include "platform/loopback.h"
#include "tests/support/lib/reserved_port.h"

namespace vpn_core {
namespace {

TEST(LocalPortsTest, APortIsBusyWhileSomethingListensOnIt) {
  // Reserved, so that no other process takes it between the checks.
  const orvane_test::ReservedPort reserved;
  const std::uint16_t port = reserved.port();
  // The reservation is held here already, so holding it must not count as listening.
  EXPECT_TRUE(ensure_port_free(port));
  {
    auto listener = platform::LoopbackListener::open(port);
    ASSERT_TRUE(listener);
    EXPECT_EQ(listener->port().value(), port);
    auto busy = ensure_port_free(port);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().diagnostic(), CoreError(errors::PortBusy{port}).diagnostic());
    EXPECT_TRUE(port_is_busy(port));
  }
  EXPECT_FALSE(port_is_busy(port)) << "free again once the listener is closed";
}

TEST(LocalPortsTest, TwoFreePortsDiffer) {
  // The search may return different ports each time, so one lucky pair would prove little.
  for (int round = 0; round < 20; ++round) {
    auto ports = find_two_free_ports();
    ASSERT_TRUE(ports) << ports.error().message();
    EXPECT_NE(ports->first, ports->second);
    EXPECT_NE(ports->first, 0);
    EXPECT_FALSE(port_is_busy(ports->first));
    EXPECT_FALSE(port_is_busy(ports->second));
  }
}

}  // namespace
}  // namespace vpn_core
