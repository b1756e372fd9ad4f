// Test certificates through the OpenSSL API.
#include "tools/test_server/test_pki.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <sys/stat.h>

namespace kr_test_server {

namespace {

// With these deleters an exception from check() halfway through still releases the OpenSSL objects
// already held by a Key, Cert or bio pointer.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}

// EVP_EC_gen returns null on failure, which check() turns into an exception, so callers never see
// an empty Key.
Key new_key() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key generation");
  return key;
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context names issuer and subject because values such as "hash" and "keyid:always" are
  // computed from those certificates, not taken literally.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  // X509_add_ext stores a copy, at the end of the list for -1, so the extension is freed here
  // before the result is checked.
  const int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(ok == 1, "adding an extension");
}

// A certificate for `key` named `common_name`; self-signed when issuer is null.
Cert new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  X509* c = cert.get();
  // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
  check(X509_set_version(c, 2) == 1, "version");
  unsigned char serial[8];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(c)) != nullptr, "serial");
  BN_free(bn);
  // Starting an hour in the past tolerates small clock differences; the end is 172800 seconds, or
  // two days, ahead.
  X509_gmtime_adj(X509_getm_notBefore(c), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c), 2 * 86400);
  check(X509_set_pubkey(c, key) == 1, "public key");
  // This is the certificate's own name object, so adding an entry changes the certificate
  // directly.
  X509_NAME* name = X509_get_subject_name(c);
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1,
                                   -1, 0) == 1,
        "subject");
  // A self-signed certificate is its own signer. Its subject must therefore be filled in before it
  // is copied as the issuer name.
  X509* signer = issuer != nullptr ? issuer : c;
  check(X509_set_issuer_name(c, X509_get_subject_name(signer)) == 1, "issuer");
  // The hash is taken from the public key, so the key has to be set first. On the CA it supplies
  // the identifier that the leaf's authority key identifier refers to.
  add_ext(c, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  }
  // X509_sign returns the signature's size, not 1, hence the test for a positive value.
  check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signing");
  return cert;
}

// `write` gets a memory BIO and must return 1 on success. The BIO keeps ownership of its buffer,
// so the text is copied into the string before the BIO is released.
template <class Write>
std::string to_pem(Write&& write) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(bio != nullptr && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(len));
}

}  // namespace

Pki make_pki(const std::string& subject_alt_name) {
  Key ca_key = new_key();
  Cert ca = new_cert(ca_key.get(), "Kestrava loopback test CA", nullptr, nullptr);
  Key key = new_key();
  // The leaf's remaining extensions need the issuer (authority key identifier); signed again after.
  Cert cert = new_cert(key.get(), "127.0.0.1", ca.get(), ca_key.get());
  X509* c = cert.get();
  add_ext(c, ca.get(), NID_authority_key_identifier, "keyid:always");
  add_ext(c, ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(c, ca.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(c, ca.get(), NID_ext_key_usage, "serverAuth");
  add_ext(c, ca.get(), NID_subject_alt_name, subject_alt_name.c_str());
  // The signature covers the extensions, so the one made in new_cert() no longer matches after the
  // additions above.
  check(X509_sign(c, ca_key.get(), EVP_sha256()) > 0, "signing");
  Pki pki;
  pki.ca_cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  pki.cert_pem = to_pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
  pki.key_pem = to_pem([&](BIO* b) {
    // Without a cipher or passphrase the key is written unencrypted, so it can be loaded without a
    // password prompt.
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return pki;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kr-test-server-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer itself, so the final name can only be taken
  // from `pattern` afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  const std::string file = path_ + "/" + name;
  {
    // An existing file of the same name is replaced. The inner scope closes the stream, so the
    // content is flushed before the path is returned.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file);
  }
  ::chmod(file.c_str(), 0600);
  return file;
}

}  // namespace kr_test_server
