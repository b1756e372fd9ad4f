// A private data folder for one benchmark run, removed with everything in it when the run ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kr_bench {

struct TempHome {
  std::string path;
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kr-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
};

}  // namespace kr_bench
