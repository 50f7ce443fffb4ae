#pragma once
// The name by which a profile's server is dialled and looked up. Share links keep a host name that is not ASCII
// percent-encoded ("%D0%BF..."), other sources keep it as UTF-8; resolvers, the cores and TLS need its IDNA ASCII
// form ("xn--..."). The stored address stays as it was read, so the file and the page keep what the user gave.

#include <string>
#include <string_view>

#include "core/base/core_error.h"

namespace vpn_core {

// True when the address is dialled as it stands: ASCII without "%" (nearly every address; no allocation).
bool is_dialled_as_written(std::string_view address);

// The address whose percent-decoded text holds a non-ASCII character, in its IDNA ASCII form; any other address
// as it stands. ProfileParse when that text is no UTF-8 or IDNA refuses the name.
Result<std::string> dialled_host(std::string_view address);

}  // namespace vpn_core
