#pragma once
// The socket options ("sockopt") of a stream from outside that reach the core: only those that shape the socket the
// core dials with. What else the core reads there takes the destination from a DNS record at each dial
// ("addressPortStrategy"), sets raw options, picks the interface or the firewall mark, or listens.

#include <string_view>

#include "core/base/json.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {

// The happy-eyeballs dials the core starts for one connection when nothing says otherwise.
inline constexpr int kCoreHappyEyeballsDials = 4;

// Keeps, in every spelling, domainStrategy, dialerProxy, tcpFastOpen, tcpKeepAliveInterval, tcpKeepAliveIdle,
// tcpCongestion, tcpWindowClamp, tcpMaxSeg, tcpUserTimeout, v6only, tcpMptcp and happyEyeballs, whose
// "maxConcurrentTry" stays only as a whole number of at most kCoreHappyEyeballsDials. A value that is no object is
// left to the core. `place` names the value in `removed`.
void keep_known_socket_options(Json& sockopt, std::string_view place, RemovedKeys& removed);

}  // namespace vpn_core
