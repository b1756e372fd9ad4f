// The loopback test game server as a process of its own, for tests that drive the real program:
// prints "URL CA_FILE" on one line, then serves until its standard input closes.
#include <iostream>
#include <string>

#include "tools/test_server/test_server.hpp"

int main(int argc, char** argv) {
  kr_test_server::Options options;
  if (argc > 1) options.api_version = argv[1];
  kr_test_server::TestServer server(options);
  std::cout << server.base_url() << ' ' << server.ca_file() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
