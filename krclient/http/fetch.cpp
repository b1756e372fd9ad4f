// libcurl behind the request pipe.
#include "krclient/http/fetch.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace krclient::http {

namespace {

// Runs one libcurl exchange per call and turns it into a Response or an Error. fetch moves the
// request into a detached thread, which calls fetch_blocking and fulfils a promise; PendingFetch
// holds the matching future. While curl_easy_perform runs, on_header and on_body fill a Transfer
// that lives on the blocking thread's stack, and the status is added after curl returns. The
// global set-up has to come before the first easy handle, and the once flag keeps first calls on
// several threads from racing in it.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  Response response;
  bool body_too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the stored body never passes max_reply_body (8 << 20 = 8388608
  // bytes); a reply of exactly that size is still accepted. This also stops a reply whose length
  // was not announced.
  if (transfer->response.body.size() + n > max_reply_body) {
    transfer->body_too_large = true;
    return 0;  // makes curl abort the transfer
  }
  transfer->response.body.append(data, n);
  return n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// Keeps the status text and headers of the last response head (an interim 1xx head is replaced).
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line = trim(std::string_view(data, n));
  if (line.substr(0, 5) == "HTTP/") {
    transfer->response.headers.clear();
    transfer->response.status_text.clear();
    // "HTTP/1.1 200 OK": the text follows the second space.
    const size_t first = line.find(' ');
    // "HTTP/1.1 200" has one space only, so `second` is npos and the status text stays empty.
    const size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second != std::string_view::npos) transfer->response.status_text = std::string(line.substr(second + 1));
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    // Splits at the first colon, so a value may itself hold colons. The blank line that ends a
    // head has no colon and is skipped.
    transfer->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                            std::string(trim(line.substr(colon + 1))));
  }
  return n;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

FetchResult fetch_blocking(const Request& request, const Options& options) {
  global_init();
  if (request.method != "GET" && request.method != "POST") return Error{"unsupported method " + request.method};
  const std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Error{"failed to start an HTTP exchange"};
  CURL* c = curl.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  auto append = [&headers](const std::string& line) {
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    // On failure curl leaves the old list intact, and `headers` still owns it. On success the old
    // head may be the same pointer as `next`, so it must be released before the reset, which would
    // otherwise free the nodes just extended.
    if (next == nullptr) return false;
    (void)headers.release();
    headers.reset(next);
    return true;
  };
  for (const auto& [name, value] : request.headers) {
    if (!append(name + ": " + value)) return Error{"out of memory"};
  }
  // No "Expect: 100-continue" round trip before the body.
  if (!append("Expect:")) return Error{"out of memory"};

  Transfer transfer;
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect would send the request body (the credentials among them) to another place.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // With 2 the certificate must also name the host of the URL; the peer check alone would accept a
  // valid certificate issued for another host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
  // Signals cannot be used for time-outs when exchanges run on several threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // Lets curl refuse a reply by its announced length; on_body counts the bytes that really arrive.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_reply_body));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // Without an explicit size curl would measure the body with strlen and stop at a zero byte.
    // The body is not copied by curl, so `request` must stay alive and unchanged until the
    // transfer ends.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode code = curl_easy_perform(c);
  // Tested before the general code check, because an abort from on_body shows up as a write error
  // whose text would hide the real reason.
  if (transfer.body_too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Error{"reply body is larger than " + std::to_string(max_reply_body) + " bytes"};
  }
  if (code != CURLE_OK) {
    // curl does not fill the buffer for every failure, so an empty one falls back to the generic
    // text of the code.
    return Error{error_text[0] != '\0' ? std::string(error_text) : std::string(curl_easy_strerror(code))};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  transfer.response.status = status;
  // Only 400 and above clears the flag: 404 gives false, while an unfollowed 302 gives true and is
  // turned down later by decode_response.
  transfer.response.ok = status < 400;
  // A member of a local is not moved implicitly; without the move the whole body would be copied.
  return std::move(transfer.response);
}

bool PendingFetch::ready() const {
  // After take() the future is no longer valid, and waiting on it would be undefined; the valid()
  // test turns that case into false.
  return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool PendingFetch::wait_until(std::chrono::steady_clock::time_point deadline) const {
  return future_.valid() && future_.wait_until(deadline) == std::future_status::ready;
}

// Blocks until the promise is fulfilled and leaves the future without a state, which is why a
// second call is not allowed.
FetchResult PendingFetch::take() { return future_.get(); }

// The future is taken before the promise moves into the thread's lambda. Both arguments are owned
// by that lambda, so the caller's objects may go away at once. A future from a promise, unlike one
// from std::async, does not block when destroyed, so a PendingFetch can be dropped mid-exchange.
PendingFetch fetch(Request request, Options options) {
  std::promise<FetchResult> promise;
  PendingFetch pending(promise.get_future());
  try {
    std::thread([promise = std::move(promise), request = std::move(request), options = std::move(options)]() mutable {
      promise.set_value(fetch_blocking(request, options));
    }).detach();
  } catch (const std::system_error& e) {
    // The lambda (and the promise in it) is gone; report through a fresh promise.
    std::promise<FetchResult> failed;
    failed.set_value(Error{std::string("failed to start an HTTP exchange: ") + e.what()});
    return PendingFetch(failed.get_future());
  }
  return pending;
}

}  // namespace krclient::http
