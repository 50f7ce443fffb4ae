#pragma once
// How this system names a local socket (a Unix domain socket, or a named pipe on Windows).

#include <cstddef>
#include <filesystem>
#include <optional>

namespace platform {

struct LocalSocketPlaces {
  // The longest path a socket's address holds, in bytes; nothing where a local socket is a named pipe, which any
  // short name identifies (Windows).
  std::optional<std::size_t> path_limit;
  // The user's own folder for sockets and the like ($XDG_RUNTIME_DIR when it is an absolute path).
  std::optional<std::filesystem::path> runtime_dir;
};

LocalSocketPlaces local_socket_places();

}  // namespace platform
