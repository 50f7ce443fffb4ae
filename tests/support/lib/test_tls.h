#pragma once
// A throw-away certificate authority for tests: a fresh CA and a server certificate it signed (by default for
// 127.0.0.1 and "localhost"), written as PEM files into a new temporary directory that is removed on destruction.
// Clients trust the CA through its file; a client that does not is refused, as by any unknown issuer.

#include <filesystem>
#include <string>

#include "tests/support/lib/temp_dir.h"

namespace orvane_test {

struct TlsServerFiles {
  std::filesystem::path certificate;  // the server certificate (PEM)
  std::filesystem::path private_key;  // its key (PEM, unencrypted)
};

class TestCertificateAuthority {
 public:
  // The server certificate's subject alternative names, in OpenSSL's notation.
  explicit TestCertificateAuthority(const std::string& server_names = "IP:127.0.0.1,DNS:localhost");

  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::filesystem::path& ca_certificate() const { return ca_certificate_; }
  const TlsServerFiles& server() const { return server_; }
  const std::filesystem::path& directory() const { return directory_.path(); }

 private:
  TempDir directory_;
  std::filesystem::path ca_certificate_;
  TlsServerFiles server_;
};

}  // namespace orvane_test
