#pragma once
// The device identity that subscription panels receive: a stable id kept in data/device.json, the system's name
// and model, and the Windows version when it is known.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

struct DeviceIdentity {
  std::string hwid;
  std::string os_name = "Windows";
  std::string device_model = "PC";
  std::optional<std::string> os_version;
};

// 10 to 64 bytes of ASCII letters, digits, "-" and "=".
bool is_valid_hwid(std::string_view hwid);

// device.json in its pretty form: {"hwid": "..."}.
std::string stored_device_to_file_text(std::string_view hwid);

// The stored id when it is usable; otherwise a fresh lower-case UUID, saved for the next start. A failed save is
// logged and the new id is used for this run anyway.
std::string load_or_create_hwid(const std::filesystem::path& device_file);

}  // namespace vpn_core
