#pragma once
// Runs one test in a network namespace of its own, so that host names it makes up resolve through the system
// resolver without any lookup leaving the machine: the namespace has only a loopback interface, and, in a mount
// namespace of its own, /etc/hosts is replaced by the test's lines. A query the hosts file cannot answer goes to
// the nameservers of /etc/resolv.conf, which cannot be reached from there.
//
//   TEST(Suite, Name) {
//     if (!orvane_test::in_network_namespace({{"127.0.0.1", "server.test"}})) return;
//     ... the body, run only inside the namespace ...
//   }
//
// Called outside, it runs the current test again in a child (`unshare --net --mount`, with --map-root-user when not
// root) and records that child's failures and skips as its own, then returns false. Called inside, it brings the
// loopback interface up, mounts the hosts file and returns true.

#include <string>
#include <utility>
#include <vector>

namespace orvane_test {

// Address and name, one line of the hosts file each.
using HostsLines = std::vector<std::pair<std::string, std::string>>;

bool in_network_namespace(const HostsLines& hosts);

}  // namespace orvane_test
