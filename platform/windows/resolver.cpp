#include "platform/resolver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>

#include "platform/windows/wide_text.h"
#include "platform/windows/winsock_startup.h"

namespace platform {

std::expected<std::vector<std::string>, std::string> resolve_host(const std::string& host, std::uint16_t port) {
  ensure_winsock();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answers = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &answers); status != 0) {
    return std::unexpected(from_wide(gai_strerrorW(status)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(answers, freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* answer = answers; answer; answer = answer->ai_next) {
    char text[NI_MAXHOST];
    if (getnameinfo(answer->ai_addr, static_cast<socklen_t>(answer->ai_addrlen), text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) == 0) {
      addresses.emplace_back(text);
    }
  }
  return addresses;
}

}  // namespace platform
