#include "platform/local_socket.h"

#include <sys/un.h>

#include <cstdlib>

namespace platform {

LocalSocketPlaces local_socket_places() {
  LocalSocketPlaces places;
  // The address holds the path and its terminating zero.
  places.path_limit = sizeof(sockaddr_un{}.sun_path) - 1;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::filesystem::path dir(runtime);
    if (dir.is_absolute()) places.runtime_dir = std::move(dir);
  }
  return places;
}

}  // namespace platform
