#include "core/storage/store_file.h"

#include "core/base/json_fields.h"
#include "core/base/result.h"

namespace vpn_core {
namespace {

template <typename Record>
std::expected<std::vector<Record>, JsonError> read_list(const JsonFields& fields, std::string_view key,
                                                        std::expected<Record, JsonError> (*read)(const Json&)) {
  const Json* value = fields.find(key);
  if (!value) return std::vector<Record>{};
  if (!value->is_array()) return std::unexpected(invalid_type(*value, "a sequence"));
  std::vector<Record> records;
  records.reserve(value->size());
  for (const Json& item : *value) {
    TRY_ASSIGN(Record record, read(item));
    records.push_back(std::move(record));
  }
  return records;
}

}  // namespace

std::string store_file_to_text(const StoreFile& file) {
  OrderedJson out = OrderedJson::object();
  out["version"] = kStoreFileVersion;
  OrderedJson& profiles = out["profiles"] = OrderedJson::array();
  for (const Profile& profile : file.profiles) profiles.push_back(profile_to_json(profile));
  OrderedJson& subscriptions = out["subscriptions"] = OrderedJson::array();
  for (const Subscription& subscription : file.subscriptions)
    subscriptions.push_back(subscription_to_json(subscription));
  out["selected"] = file.selected ? OrderedJson(file.selected->to_string()) : OrderedJson(nullptr);
  out["auto_select"] = file.auto_select;
  return to_pretty_json(out);
}

std::expected<StoreFile, JsonError> store_file_from_json(const Json& value) {
  TRY_ASSIGN(const JsonFields fields, JsonFields::of(value, "struct StoreFile"));
  StoreFile file;
  if (const Json* version = fields.find("version")) {
    TRY(json_as_unsigned<std::uint32_t>(*version, "u32"));
  }
  TRY_ASSIGN(file.profiles, read_list<Profile>(fields, "profiles", profile_from_json));
  TRY_ASSIGN(file.subscriptions, read_list<Subscription>(fields, "subscriptions", subscription_from_json));
  if (const Json* selected = fields.find_value("selected")) {
    TRY_ASSIGN(const std::string text, json_as_string(*selected));
    file.selected = Uuid::parse(text);
    if (!file.selected) return std::unexpected(JsonError{"invalid value: expected a UUID", {}});
  }
  if (const Json* auto_select = fields.find("auto_select")) {
    TRY_ASSIGN(file.auto_select, json_as_bool(*auto_select));
  }
  return file;
}

std::expected<StoreFile, JsonError> parse_store_file(std::string_view text) {
  TRY_ASSIGN(const Json value, parse_json(text));
  return store_file_from_json(value);
}

}  // namespace vpn_core
