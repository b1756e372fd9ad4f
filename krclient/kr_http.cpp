// Request building of the pipe and the built-in server setting.
#include "krclient/kr_http.hpp"

#include <string>

#ifndef KR_SERVER_BASE_URL
#error "KR_SERVER_BASE_URL must be set by the build"
#endif
#ifndef KR_SERVER_CA_FILE
#error "KR_SERVER_CA_FILE must be set by the build"
#endif

namespace krclient::kr_http {

// Turns a ServerConfig and an endpoint path into the request and options that the HTTP client
// takes. The built-in setting comes from two build macros and keeps the default time-outs. Paths
// are joined to base_url as they stand, so each must begin with its own slash.
ServerConfig built_in_server() { return ServerConfig{KR_SERVER_BASE_URL, KR_SERVER_CA_FILE}; }

http::Options client_options(const ServerConfig& server) {
  return http::Options{server.ca_file, server.connect_timeout, server.total_timeout};
}

// A status of 302 gives "krapi response is not ok: status 302".
std::string not_success_text(long status) { return std::string(not_ok_text) + ": status " + std::to_string(status); }

http::Request get_request_of(std::string_view path, const ServerConfig& server) {
  return http::Request{"GET", server.base_url + std::string(path), {}, {{"Accept", "*/*"}}};
}

http::Request post_request_of(std::string_view path, const messages::MessageValue& body, const ServerConfig& server) {
  return http::Request{"POST",
                       server.base_url + std::string(path),
                       messages::encoders::json::encode_value(body),
                       {{"Accept", "*/*"}, {"Content-Type", "application/json"}}};
}

}  // namespace krclient::kr_http
