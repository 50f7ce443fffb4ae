/*
 * Hashes the bytes with OpenSSL's one-shot SHA-256 and encodes only the bytes it reports as
 * written; an empty result means that hashing failed.
 */
#include "desktop/page/assets/subresource_digest.h"

#include <openssl/evp.h>

#include <array>

#include "core/base/base64.h"

namespace orvane {

std::string sha256_base64(std::string_view bytes) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) return {};
  return vpn_core::encode_base64(std::string_view(reinterpret_cast<const char*>(digest.data()), length));
}

}  // namespace orvane
