// Certificates for a loopback test run: a throw-away certificate authority and a server certificate
// it signs, created in memory with fresh keys and written to a private temporary folder that is
// removed again. Nothing here is secret or kept.
#pragma once

#include <string>

namespace kr_test_server {

struct Pki {
  std::string ca_cert_pem;
  std::string cert_pem;  // the server's certificate
  std::string key_pem;   // the server's private key
};

// `subject_alt_name` in OpenSSL's form, such as "IP:127.0.0.1" or "DNS:localhost".
// Throws std::runtime_error when OpenSSL fails.
Pki make_pki(const std::string& subject_alt_name = "IP:127.0.0.1");

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // Writes the file (mode 0600) and returns its path.
  std::string write(const std::string& name, const std::string& content) const;

 private:
  std::string path_;
};

}  // namespace kr_test_server
