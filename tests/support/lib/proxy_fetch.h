#pragma once
// A browser-like request through a local proxy, for end-to-end tunnels: libcurl with the proxy given as a URL,
// "socks5h://127.0.0.1:<port>" (the proxy resolves the host name) or "http://127.0.0.1:<port>". Proxy settings of
// the environment are never used.

#include <chrono>
#include <string>

#include "tests/support/lib/eventually.h"

namespace orvane_test {

struct ProxyFetch {
  bool ok = false;  // a response arrived
  long status = 0;  // its status
  std::string body;
  std::string error;  // libcurl's text when no response arrived
};

ProxyFetch fetch_through_proxy(const std::string& proxy_url, const std::string& url,
                               std::chrono::milliseconds limit = kEventLimit);

std::string socks5h_proxy_url(unsigned port);
std::string http_proxy_url(unsigned port);

}  // namespace orvane_test
