#include "platform/windows/winsock_startup.h"

#include <winsock2.h>

#include <mutex>

namespace platform {

void ensure_winsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

}  // namespace platform
