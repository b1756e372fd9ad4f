// Per-user folders of the application and directory creation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::dirs {

struct ProjectDirs {
  // Where the application keeps its local, per-user data.
  std::filesystem::path data_local_dir;
};

// Windows: Local AppData\<organisation>\<application>\data (the qualifier takes no part).
// Elsewhere: $XDG_DATA_HOME/<application> when XDG_DATA_HOME is an absolute path, otherwise
// <home>/.local/share/<application>. Nothing when no home folder can be found.
std::optional<ProjectDirs> project_dirs(std::string_view qualifier, std::string_view organisation,
                                        std::string_view application);

// Creates the directory with every missing parent; new directories are private to the user (0700).
// Gives the error text when a part cannot be created or is not a directory.
std::optional<std::string> create_dir_all(const std::filesystem::path& path);

// The path as UTF-8 text for log lines; bytes that are not UTF-8 become U+FFFD.
std::string display(const std::filesystem::path& path);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace platform::dirs
