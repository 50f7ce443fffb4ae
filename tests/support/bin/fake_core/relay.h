#pragma once
// One accepted connection on a proxy inbound: SOCKS5 (CONNECT, no authentication) or an HTTP proxy request
// (absolute form or CONNECT), told apart by the first byte. Only loopback destinations are relayed.

namespace fake_core {

// Serves the connection and closes it.
void serve_proxy_connection(int client);

}  // namespace fake_core
