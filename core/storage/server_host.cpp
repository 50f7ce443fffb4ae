/*
 * Turns a stored server address into the host name to dial, decoding and converting only addresses
 * that hold a percent sign or a non-ASCII byte.
 */
#include "core/storage/server_host.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/base/char_prefix.h"
#include "core/base/idna.h"
#include "core/base/percent_encoding.h"
#include "core/base/text.h"

namespace vpn_core {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool is_dialled_as_written(std::string_view address) {
  return is_ascii(address) && address.find('%') == std::string_view::npos;
}

Result<std::string> dialled_host(std::string_view address) {
  if (is_dialled_as_written(address)) return std::string(address);
  const std::string decoded = percent_decode(address);
  if (is_ascii(decoded)) return std::string(address);  // "%" that encodes no non-ASCII name is left to the resolver
  if (is_valid_utf8(decoded)) {
    // Both failures, text that is not UTF-8 and a name IDNA refuses, fall through to the one error
    // below, which quotes the decoded name rather than the percent-encoded one.
    if (auto ascii = domain_to_ascii(decoded)) return std::move(*ascii);
  }
  return std::unexpected(errors::ProfileParse{
      fmt::format("имя сервера «{}» не является допустимым доменным именем (IDNA)", quoted_input(decoded))});
}

}  // namespace vpn_core
