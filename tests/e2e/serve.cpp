// The loopback test game server as a process of its own, for tests that drive the real program:
// prints "URL CA_FILE" on one line, then serves until its standard input closes. A line "requests"
// on standard input is answered with one line: a JSON list of the requests received so far, each
// {"method", "path", "body"}.
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "tools/test_server/test_server.hpp"

int main(int argc, char** argv) {
  kr_test_server::Options options;
  if (argc > 1) options.api_version = argv[1];
  kr_test_server::TestServer server(options);
  std::cout << server.base_url() << ' ' << server.ca_file() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line != "requests") continue;
    nlohmann::json list = nlohmann::json::array();
    for (const auto& r : server.requests()) list.push_back({{"method", r.method}, {"path", r.path}, {"body", r.body}});
    // Bodies are the client's own bytes; anything that is not UTF-8 is replaced rather than refused.
    std::cout << list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  }
  return 0;
}
