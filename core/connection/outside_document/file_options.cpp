/*
 * Strips options that name files from a JSON value in place, walking every object and array under
 * it. At each object the key log goes first, then certificate lists are filtered, and the walk
 * goes on into what is left.
 */
#include "core/connection/outside_document/file_options.h"

#include <string>
#include <vector>

#include "core/base/go_json_keys.h"

namespace vpn_core {
namespace {

bool names_a_file(const Json& certificate) {
  return find_field(certificate, "certificateFile") || find_field(certificate, "keyFile");
}

// The list is rebuilt instead of erased from, so each place in `removed` carries the index the
// entry had in the document, not one shifted by earlier removals.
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
  // Erased before the loop, since erasing a member during it could invalidate the iterator.
  removed.add_members(place, erase_field(value, "masterKeyLog"));
  for (auto member = value.begin(); member != value.end(); ++member) {
    const std::string member_at = member_place(place, member.key());
    if (is_field_key(member.key(), "certificates")) drop_certificate_files(member.value(), member_at, removed);
    drop_file_options(member.value(), member_at, removed);
  }
}

}  // namespace vpn_core
