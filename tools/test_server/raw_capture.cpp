// Raw request capture over OpenSSL.
#include "tools/test_server/raw_capture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

namespace kr_test_server {

namespace {
// Long enough for any client under test, short enough that a missing request fails fast.
constexpr int accept_wait_ms = 10'000;

// The announced body length of a request head; 0 without one.
size_t content_length(const std::string& head) {
  // Starting at the first CRLF skips the request line, and a last header without a CRLF behind it
  // runs to the end of the text. For "POST / HTTP/1.1\r\nContent-Length: 12" the first break is at
  // 15, the line cut out is "Content-Length: 12" and the result is 12.
  for (size_t pos = head.find("\r\n"); pos != std::string::npos; pos = head.find("\r\n", pos + 2)) {
    const size_t end = head.find("\r\n", pos + 2);
    const std::string line = head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // strtoul skips the blank after the colon and stops at the first non-digit, so a value without
    // digits counts as 0. The first matching header wins.
    if (name == "content-length") return std::strtoul(line.c_str() + colon + 1, nullptr, 10);
  }
  return 0;
}
}  // namespace

// The certificate files are written and the socket is listening before the thread starts, so
// serve() finds both ready and a client may connect as soon as the constructor returns.
RawCapture::RawCapture(std::string reply_body) : reply_body_(std::move(reply_body)) {
  // A client that hangs up early must not end the test process through SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const Pki pki = make_pki();
  ca_file_ = dir_.write("ca.pem", pki.ca_cert_pem);
  cert_file_ = dir_.write("server.pem", pki.cert_pem);
  key_file_ = dir_.write("server.key", pki.key_pem);

  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("raw capture: socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free port; getsockname below reads the choice back for
  // base_url().
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 4) != 0 ||
      ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("raw capture: bind 127.0.0.1");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawCapture::~RawCapture() {
  // The thread polls and accepts on listen_fd_, so it has to end before the descriptor is closed.
  // With no client this waits out accept_wait_ms.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
}

std::string RawCapture::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::optional<std::string> RawCapture::wait_request() {
  // The join is what makes reading captured_ without a lock correct. A second call finds nothing
  // to join and returns the same value.
  if (thread_.joinable()) thread_.join();
  return captured_;
}

void RawCapture::serve() {
  pollfd pfd{listen_fd_, POLLIN, 0};
  if (::poll(&pfd, 1, accept_wait_ms) != 1) return;
  const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return;
  timeval timeout{accept_wait_ms / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  SSL* ssl = nullptr;
  if (ctx != nullptr && SSL_CTX_use_certificate_file(ctx, cert_file_.c_str(), SSL_FILETYPE_PEM) == 1 &&
      SSL_CTX_use_PrivateKey_file(ctx, key_file_.c_str(), SSL_FILETYPE_PEM) == 1) {
    ssl = SSL_new(ctx);
  }
  if (ssl != nullptr && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1) {
    std::string data;
    char buf[4096];
    size_t head_end = std::string::npos;
    while (true) {
      if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
      // The 4 is the length of the blank-line marker: a head of 100 bytes announcing 20 is
      // complete at 124.
      if (head_end != std::string::npos && data.size() >= head_end + 4 + content_length(data.substr(0, head_end))) break;
      const int n = SSL_read(ssl, buf, sizeof buf);
      // A close, an error or a receive timeout ends the loop, and whatever came in until then is
      // still captured.
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    captured_ = data;
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                              std::to_string(reply_body_.size()) + "\r\nConnection: close\r\n\r\n" + reply_body_;
    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
    SSL_shutdown(ssl);
  }
  // Both free functions accept null, so each failed setup step can fall through to here.
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  ::close(fd);
}

}  // namespace kr_test_server
