#pragma once
// The digest by which a content security policy and an integrity attribute name a script: base64 of its SHA-256.

#include <string>
#include <string_view>

namespace orvane {

std::string sha256_base64(std::string_view bytes);

}  // namespace orvane
