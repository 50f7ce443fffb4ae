/*
 * Creates a short-lived certificate chain with OpenSSL and stores it as PEM files. The constructor
 * generates a CA key and a self-signed CA certificate, then a server key and a certificate signed
 * by that CA. One routine builds both certificates and tells them apart by whether server names
 * are given. Any failed step that is checked throws, and smart pointers release the keys and
 * certificates on the way out.
 */
#include "tests/support/lib/test_tls.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "core/storage/read_file.h"

namespace orvane_test {

namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  require(key != nullptr, "key generation failed");
  return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The context gives OpenSSL the certificates that "hash" and "keyid" are worked out from; for a
  // self-signed certificate, issuer and subject are the same object.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  require(extension != nullptr, "bad extension");
  // X509_add_ext stores a copy at the end of the list (-1), so the original is still ours to free.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `common_name`, signed by the issuer (itself when issuer is null): a CA certificate
// without server names, else a server certificate for those names.
Cert new_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                     const std::string& server_names) {
  const bool is_ca = server_names.empty();
  Cert cert(X509_new());
  require(cert != nullptr, "allocation failed");
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  require(RAND_bytes(serial, sizeof serial) == 1, "no random bytes");
  // Clearing the top bit keeps the number within 16 bytes; otherwise DER would put a zero byte in
  // front to keep it positive.
  serial[0] &= 0x7F;
  BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(cert.get()));
  BN_free(serial_number);
  // Offsets are seconds from now: valid since an hour ago, which tolerates small clock
  // differences, and for 30 days ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60L * 60);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);

  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvane tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // A self-signed certificate takes its issuer name from its own subject, so the subject must be
  // filled in before this.
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));

  // This must come before the authority identifier: for the CA, "keyid:always" reads the subject
  // identifier just added to the same certificate. The hash itself needs the public key set above.
  add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
  add_extension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (is_ca) {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert.get(), signer, NID_subject_alt_name, server_names.c_str());
  }
  // Signing comes last because the signature covers all fields and extensions. X509_sign returns
  // the signature's size, hence the test for more than 0.
  require(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "signing failed");
  return cert;
}

// OpenSSL takes file names in UTF-8 on every system (a narrow fopen would use Windows' ANSI code page).
void write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  // Writes the certificate if there is one, otherwise the key, without encryption since no cipher
  // is passed.
  BIO* file = BIO_new_file(vpn_core::display_path(path).c_str(), "wb");
  require(file != nullptr, "cannot write a PEM file");
  const bool ok = cert ? PEM_write_bio_X509(file, cert) == 1
                       : PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(file);
  require(ok, "PEM writing failed");
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& server_names) {
  // The CA key lives only in this constructor and is not written out, so no further certificates
  // can be signed later.
  const Key ca_key = new_key();
  const Cert ca = new_certificate(ca_key.get(), "Orvane test CA", nullptr, nullptr, "");
  const Key server_key = new_key();
  const Cert server = new_certificate(server_key.get(), "Orvane test server", ca.get(), ca_key.get(), server_names);

  ca_certificate_ = directory_ / "ca.pem";
  server_ = {directory_ / "server.pem", directory_ / "server.key"};
  write_pem(ca_certificate_, ca.get(), nullptr);
  write_pem(server_.certificate, server.get(), nullptr);
  write_pem(server_.private_key, nullptr, server_key.get());
}

}  // namespace orvane_test
