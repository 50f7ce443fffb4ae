#include "core/storage/device.h"

#include "core/base/json_fields.h"
#include "core/base/log.h"
#include "core/base/uuid.h"
#include "core/storage/atomic_write.h"
#include "core/storage/read_file.h"

namespace vpn_core {
namespace {

std::optional<std::string> read_stored_hwid(const std::filesystem::path& device_file) {
  auto text = read_file_if_exists(device_file);
  if (!text || !*text) return std::nullopt;
  auto json = parse_json(**text);
  if (!json) return std::nullopt;
  auto fields = JsonFields::of(*json, "a device object");
  if (!fields) return std::nullopt;
  auto hwid = fields->required_string("hwid");
  if (!hwid) return std::nullopt;
  return *hwid;
}

}  // namespace

bool is_valid_hwid(std::string_view hwid) {
  if (hwid.size() < 10 || hwid.size() > 64) return false;
  for (const char c : hwid) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '=';
    if (!allowed) return false;
  }
  return true;
}

std::string stored_device_to_file_text(std::string_view hwid) {
  OrderedJson device = OrderedJson::object();
  device["hwid"] = hwid;
  return to_pretty_json(device);
}

std::string load_or_create_hwid(const std::filesystem::path& device_file) {
  if (auto stored = read_stored_hwid(device_file); stored && is_valid_hwid(*stored)) return *stored;
  std::string hwid = Uuid::random_v4().to_string();
  if (auto written = write_file_atomic(device_file, stored_device_to_file_text(hwid)); !written) {
    log::target("vpn_core::http")
        ->warn("не удалось сохранить идентификатор устройства err={}", written.error().message());
  }
  return hwid;
}

}  // namespace vpn_core
