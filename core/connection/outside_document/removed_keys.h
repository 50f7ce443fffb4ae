#pragma once
// What the program took out of a document from outside before a core reads it, named by place
// ("outbounds[0].settings.reverse"), never by value, so that one warning per document can say what went.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vpn_core {

// "parent.key", or "key" at the top (an empty parent).
std::string member_place(std::string_view parent, std::string_view key);
// "parent[index]".
std::string element_place(std::string_view parent, std::size_t index);

class RemovedKeys {
 public:
  void add(std::string place) { places_.push_back(std::move(place)); }
  // Each key as a member of the parent.
  void add_members(std::string_view parent, const std::vector<std::string>& keys);

  const std::vector<std::string>& places() const { return places_; }

  // One warning under the Xray document's log target, "<document>: удалены ключи <places>", the first
  // SkipLog::kListed of them and "и ещё <count>" for the rest; nothing when none went.
  void log(std::string_view document) const;

 private:
  std::vector<std::string> places_;
};

}  // namespace vpn_core
