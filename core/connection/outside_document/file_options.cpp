#include "core/connection/outside_document/file_options.h"

#include <string>
#include <vector>

#include "core/base/go_json_keys.h"
#include "core/base/log.h"
#include "core/connection/outside_document/outside_document.h"
#include "core/connection/xray_parts.h"

namespace vpn_core {
namespace {

bool names_a_file(const Json& certificate) {
  return find_field(certificate, "certificateFile") || find_field(certificate, "keyFile");
}

void drop_certificate_files(Json& certificates, const std::string& place, RemovedKeys& removed) {
  if (!certificates.is_array()) return;
  Json kept = Json::array();
  for (std::size_t index = 0; index < certificates.size(); ++index) {
    if (names_a_file(certificates[index])) {
      removed.add(element_place(place, index));
    } else {
      kept.push_back(std::move(certificates[index]));
    }
  }
  certificates = std::move(kept);
}

}  // namespace

void drop_file_options(Json& value, std::string_view place, RemovedKeys& removed) {
  if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      drop_file_options(value[index], element_place(place, index), removed);
    }
    return;
  }
  if (!value.is_object()) return;
  removed.add_members(place, erase_field(value, "masterKeyLog"));
  for (auto member = value.begin(); member != value.end(); ++member) {
    const std::string member_at = member_place(place, member.key());
    if (is_field_key(member.key(), "certificates")) drop_certificate_files(member.value(), member_at, removed);
    drop_file_options(member.value(), member_at, removed);
  }
}

// The core reads the extra as a whole XHTTP settings object, with download settings that are whole stream settings
// of their own: what in it names a file of the user's machine goes.
std::optional<Json> link_xhttp_extra(const std::string& text) {
  auto parsed = parse_json(text);
  if (parsed && parsed->is_object()) {
    RemovedKeys removed;
    drop_file_options(*parsed, "", removed);
    removed.log("параметр extra для XHTTP");
    return std::move(*parsed);
  }
  log::target(kXrayConfigLogTarget)->warn("параметр extra для XHTTP не является JSON-объектом и пропущен");
  return std::nullopt;
}

}  // namespace vpn_core
