/*
 * Checks a document against a static tree of the keys the program works with and refuses it at the
 * first one found under two spellings. Two functions call each other down the tree: one looks for
 * clashes in an object, the other decides whether a value is an object or a list of them. The
 * place text grows with each step down, so the error can name the exact spot.
 */
#include "core/connection/outside_document/provider_key_clashes.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/go_json_keys.h"
#include "core/base/result.h"
#include "core/connection/outside_document/removed_keys.h"

namespace vpn_core {
namespace {

// A field the program reads or adds to, and the fields it reads or adds to in its value: in the value itself when
// that is an object, in each element when it is an array.
struct KeyShape {
  // Holds the usual spelling; the spellings actually present are looked up from it as the core
  // matches keys.
  std::string_view field;
  // A view of another static table, so the tree owns nothing and the tables must outlive it. An
  // empty span marks a leaf, whose value is not entered.
  std::span<const KeyShape> fields = {};
};

// The tables are defined from the innermost outwards, because each one refers to those it nests. A
// key the program starts to read or add to must be entered here, or its clashes pass unnoticed.
constexpr KeyShape kServerFields[] = {{"address"}, {"endpoint"}, {"port"}};
// One table serves the settings of all protocols: the server lists, the flat form that gives the
// server beside them, and keys of single protocols such as "inboundTag" and "finalRules".
constexpr KeyShape kOutboundSettingsFields[] = {{"vnext", kServerFields},
                                                {"servers", kServerFields},
                                                {"peers", kServerFields},
                                                {"address"},
                                                {"endpoint"},
                                                {"port"},
                                                {"inboundTag"},
                                                {"finalRules"}};
constexpr KeyShape kSockoptFields[] = {{"domainStrategy"}, {"dialerProxy"}};
constexpr KeyShape kStreamFields[] = {{"sockopt", kSockoptFields}};
constexpr KeyShape kProxySettingsFields[] = {{"tag"}};
constexpr KeyShape kOutboundFields[] = {{"protocol"},
                                        {"tag"},
                                        {"settings", kOutboundSettingsFields},
                                        {"streamSettings", kStreamFields},
                                        {"proxySettings", kProxySettingsFields}};
constexpr KeyShape kInboundFields[] = {{"protocol"}, {"tag"}, {"sniffing"}};
constexpr KeyShape kBalancerFields[] = {{"tag"}, {"selector"}, {"fallbackTag"}};
constexpr KeyShape kRuleFields[] = {{"type"}, {"network"}, {"port"}, {"ruleTag"}, {"outboundTag"}, {"balancerTag"}};
constexpr KeyShape kRoutingFields[] = {{"balancers", kBalancerFields}, {"rules", kRuleFields}};
constexpr KeyShape kDnsFields[] = {{"hosts"}};
constexpr KeyShape kPolicyFields[] = {{"system"}};
constexpr KeyShape kDocumentFields[] = {{"outbounds", kOutboundFields},
                                        {"inbounds", kInboundFields},
                                        {"routing", kRoutingFields},
                                        {"dns", kDnsFields},
                                        {"policy", kPolicyFields}};

// Joins the quoted spellings with commas and puts "и" before the last: two keys give «A» и «B»,
// three give «A», «B» и «C».
std::string spellings_text(const std::vector<std::string>& keys) {
  std::string text;
  for (std::size_t index = 0; index < keys.size(); ++index) {
    if (index > 0) text += index + 1 == keys.size() ? " и " : ", ";
    text += "«" + keys[index] + "»";
  }
  return text;
}

// Declared ahead because the two functions call each other. The depth is bounded by the tables,
// not by the document, so a deeply nested document can't exhaust the stack here.
Result<void> refuse_in(const Json& value, std::span<const KeyShape> shapes, const std::string& place);

Result<void> refuse_in_object(const Json& object, std::span<const KeyShape> shapes, const std::string& place) {
  for (const KeyShape& shape : shapes) {
    const std::vector<std::string> keys = field_keys(object, shape.field);
    // The clash is looked for before going down: with two spellings there would be no single value
    // to enter. Past this check, at most one key is left, and front() is that key.
    if (keys.size() > 1) {
      // The last step of the place uses the table's spelling and the steps before it use the
      // document's, as in "Outbounds[0].tag"; the spellings found follow at the end.
      return std::unexpected(errors::UnusableProfile{"в конфиге провайдера ключ «" + member_place(place, shape.field) +
                                                     "» задан дважды в разном написании: " + spellings_text(keys)});
    }
    if (keys.size() == 1 && !shape.fields.empty()) {
      TRY(refuse_in(object.at(keys.front()), shape.fields, member_place(place, keys.front())));
    }
  }
  return {};
}

// A value that is neither object nor array holds no keys and passes; a wrong type is not refused
// here.
Result<void> refuse_in(const Json& value, std::span<const KeyShape> shapes, const std::string& place) {
  if (value.is_object()) return refuse_in_object(value, shapes, place);
  if (value.is_array()) {
    for (std::size_t index = 0; index < value.size(); ++index) {
      // Just one level of list is opened: an array inside the array is not unwrapped.
      TRY(refuse_in_object(value[index], shapes, element_place(place, index)));
    }
  }
  return {};
}

}  // namespace

Result<void> refuse_key_clashes(const Json& document) { return refuse_in(document, kDocumentFields, ""); }

}  // namespace vpn_core
