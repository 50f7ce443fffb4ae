#pragma once
// Where a later start finds the running instance: one per data folder, and so one per user (each user has an
// application-data folder of their own; tests with a folder of their own stay apart). Nothing in it depends on
// the temporary folder, which differs between a start at logon and one from a terminal.

#include <filesystem>
#include <optional>
#include <string>

#include "platform/local_socket.h"

namespace orvane {

// The name of the data folder's instance: "orvane-" and 16 hexadecimal digits of the folder's digest.
std::string instance_key(const std::optional<std::filesystem::path>& data_dir);

struct InstanceAddress {
  // Held by the running instance, inside the data folder.
  std::filesystem::path lock_file;
  // What the running instance listens on: an absolute socket path, or the name of a named pipe.
  std::string socket_name;
};

// The lock file "orvane.lock" in the data folder, and the socket: a pipe named instance_key where sockets are
// pipes; else the first of "orvane.sock" in the data folder, instance_key + ".sock" in the runtime folder and in
// /tmp whose path fits the system's limit.
InstanceAddress instance_address(const std::filesystem::path& data_dir, const platform::LocalSocketPlaces& places);

}  // namespace orvane
