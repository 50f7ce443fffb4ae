/*
 * Drives the minisign command line: the constructor has it write a key pair without a password
 * into a temporary folder, and sign() has it sign bytes saved beside the keys. A failed command is
 * recorded as a test failure without stopping the test, and the readers give an empty string for a
 * file that cannot be read.
 */
#include "tests/support/lib/minisign_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/base/base64.h"
#include "tests/support/lib/files.h"

namespace orvane_test {
namespace {

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace

MinisignKeyPair::MinisignKeyPair() {
  const int status =
      run("minisign -G -W -p '" + (folder_ / "key.pub").string() + "' -s '" + (folder_ / "key.sec").string() + "'");
  EXPECT_EQ(status, 0) << "minisign -G failed";
}

std::string MinisignKeyPair::public_key_file() const { return read_text(folder_ / "key.pub").value_or(""); }

std::string MinisignKeyPair::public_key_setting() const { return base64(public_key_file()); }

std::string MinisignKeyPair::sign(std::string_view bytes, const std::string& trusted_comment, bool legacy) const {
  const std::filesystem::path file = folder_ / "signed";
  const std::filesystem::path signature = folder_ / "signed.minisig";
  // With the last signature gone, a failed run cannot return the signature of earlier bytes.
  std::filesystem::remove(signature);
  {
    // The stream closes at the end of this block, so the bytes are flushed before minisign opens
    // the file.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const int status = run(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + (folder_ / "key.sec").string() +
                         "' -m '" + file.string() + "' -t '" + trusted_comment + "'");
  EXPECT_EQ(status, 0) << "minisign -S failed";
  return read_text(signature).value_or("");
}

std::string base64(std::string_view bytes) { return vpn_core::encode_base64(bytes); }

}  // namespace orvane_test
