#include "core/storage/store_file.h"

#include "core/base/result.h"
#include "core/storage/record_text.h"

namespace vpn_core {
namespace {

constexpr std::size_t kPartBytes = 1 << 20;

// Writes the document into `out`; `after_record` runs after each profile and subscription and may end the
// writing with its error.
template <typename AfterRecord>
Result<void> write_document(std::string& out, const StoreFile& file, AfterRecord&& after_record) {
  JsonTextWriter w(out, true);
  w.begin_object();
  w.key("version"), w.number(kStoreFileVersion);
  w.key("profiles");
  w.begin_array();
  for (const Profile& profile : file.profiles) {
    write_profile(w, profile);
    TRY(after_record());
  }
  w.end_array();
  w.key("subscriptions");
  w.begin_array();
  for (const Subscription& subscription : file.subscriptions) {
    write_subscription(w, subscription);
    TRY(after_record());
  }
  w.end_array();
  w.key("selected");
  if (file.selected) {
    w.uuid(*file.selected);
  } else {
    w.null();
  }
  w.key("auto_select"), w.boolean(file.auto_select);
  w.end_object();
  return {};
}

}  // namespace

std::string store_file_to_text(const StoreFile& file) {
  std::string out;
  out.reserve(128 + file.profiles.size() * 1200);
  static_cast<void>(write_document(out, file, []() -> Result<void> { return {}; }));
  return out;
}

Result<void> write_store_file_text(const StoreFile& file, const std::function<Result<void>(std::string_view)>& emit) {
  std::string out;
  out.reserve(kPartBytes + 64 * 1024);
  TRY(write_document(out, file, [&]() -> Result<void> {
    if (out.size() < kPartBytes) return {};
    TRY(emit(out));
    out.clear();
    return {};
  }));
  return emit(out);
}

}  // namespace vpn_core
