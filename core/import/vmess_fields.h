#pragma once
// The top-level fields of a VMess link's JSON object, read without building the document.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vpn_core {

// The keys a VMess link is read by.
enum VmessKey : std::size_t {
  kVmessAdd,
  kVmessPort,
  kVmessId,
  kVmessPs,
  kVmessNet,
  kVmessType,
  kVmessPath,
  kVmessHost,
  kVmessTls,
  kVmessSni,
  kVmessAlpn,
  kVmessFp,
  kVmessAid,
  kVmessScy,
  kVmessKeyCount,
};
inline constexpr std::array<std::string_view, kVmessKeyCount> kVmessKeys = {
    "add", "port", "id", "ps", "net", "type", "path", "host", "tls", "sni", "alpn", "fp", "aid", "scy"};

// Each key's text by the rule of vmess_field: a string trimmed of white space (empty counts as absent), a number
// in its JSON form, anything else absent. A key that is repeated counts with its last value.
using VmessFields = std::array<std::optional<std::string>, kVmessKeyCount>;

// Absent when the text is not one JSON document (the grammar and the depth limit of parse_json); all fields are
// absent when the document is not an object.
std::optional<VmessFields> read_vmess_fields(std::string_view json);

// The same reading for the shape nearly every link has: one flat object of strings without escapes and plain
// numbers. Absent for anything else, which read_vmess_fields then hands to the JSON library. The fuzz target
// checks the two readings against each other.
std::optional<VmessFields> read_flat_vmess_fields(std::string_view json);
// The reading by the JSON library alone.
std::optional<VmessFields> read_vmess_fields_by_library(std::string_view json);

}  // namespace vpn_core
