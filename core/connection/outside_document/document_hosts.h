#pragma once
// A document's own dns.hosts as the core matches a name against its keys, before it asks any server: a plain key
// or "full:" names the name itself, "domain:" the name or a parent of it, "keyword:" a part of it; letter case
// aside. Each value is an address or a name, or a list of them. Read once, so that asking for many names costs no
// more than the names and the keyword keys.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace vpn_core {

class DocumentHosts {
 public:
  // Keeps pointers into the document's hosts, which must outlive it unchanged.
  explicit DocumentHosts(const Json& document);

  // The first text that a key covering the name gives and that `holds` takes, read as the core reads an address
  // (core_address_text); none when no such text is given.
  std::optional<std::string> first_answer(std::string_view name,
                                          const std::function<bool(std::string_view)>& holds) const;

 private:
  std::unordered_map<std::string, std::vector<const Json*>> names_;
  std::unordered_map<std::string, std::vector<const Json*>> domains_;
  std::vector<std::pair<std::string, const Json*>> keywords_;
};

}  // namespace vpn_core
