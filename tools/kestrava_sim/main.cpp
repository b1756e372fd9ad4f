// kestrava_sim: runs a script on a level without a window and prints how the run ends.
#include <iostream>
#include <string_view>
#include <vector>

#include "tools/kestrava_sim/kestrava_sim.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return kestrava_sim::run(args, std::cout, std::cerr);
}
