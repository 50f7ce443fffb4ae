#pragma once
// A throw-away minisign key pair made by the real minisign program, which also signs: the signatures the
// self-updater's tests check are the program's own, not ours. The secret key lives in a temporary folder that goes
// with the object.

#include <string>
#include <string_view>

#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

class MinisignKeyPair {
 public:
  MinisignKeyPair();  // fails the test when minisign cannot make the pair

  // The public-key file's text, and its base64 (the form of the updater's setting).
  std::string public_key_file() const;
  std::string public_key_setting() const;

  // The signature file minisign writes for these bytes. `legacy` asks for the old form over the raw bytes.
  std::string sign(std::string_view bytes, const std::string& trusted_comment = "timestamp:1700000000\tfile:setup.exe",
                   bool legacy = false) const;

 private:
  TempDir folder_;
};

// The base64 (standard, padded) of the bytes.
std::string base64(std::string_view bytes);

}  // namespace orvane_test
