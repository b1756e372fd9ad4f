// kestrava_sim: runs a script on a level without a window and prints how the run ends.
#include <unistd.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "tools/kestrava_sim/kestrava_sim.hpp"

int main(int argc, char** argv) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  kestrava_sim::ProgressOptions progress;
  progress.err_is_terminal = isatty(STDERR_FILENO) == 1;
  return kestrava_sim::run(args, std::cout, std::cerr, progress);
}
