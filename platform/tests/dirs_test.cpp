// Per-user folder lookup, private directory creation and the lossy path text.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

#include "platform/dirs/dirs.hpp"

namespace {

namespace fs = std::filesystem;
using platform::dirs::create_dir_all;
using platform::dirs::project_dirs;

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer from getenv.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1); else unsetenv(name);
  }
  ~EnvVar() {
    // A variable that was unset before is removed again, not left behind as an empty one.
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  // Held by pointer, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

fs::path temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "kr-dirs-XXXXXX").string();
  return fs::path(mkdtemp(pattern.data()));
}

TEST(Dirs, DataFolderFollowsXdgThenHome) {
  {
    EnvVar xdg("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(project_dirs("com", "tarnwell.apps", "app.kestrava")->data_local_dir, "/x/data/app.kestrava");
  }
  EnvVar home("HOME", "/home/pilot");
  // Unset, empty and relative values must all fall back to HOME, since the XDG rules accept
  // absolute paths only.
  for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/data"}) {
    EnvVar xdg("XDG_DATA_HOME", unusable);
    EXPECT_EQ(project_dirs("com", "tarnwell.apps", "app.kestrava")->data_local_dir,
              "/home/pilot/.local/share/app.kestrava");
  }
}

TEST(Dirs, CreatesMissingParentsPrivately) {
  const fs::path root = temp_dir();
  const fs::path deep = root / "a" / "b" / "c";
  EXPECT_EQ(create_dir_all(deep), std::nullopt);
  for (const fs::path& p : {root / "a", root / "a" / "b", deep}) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    // The mask drops the file type bits. Parents created on the way must be as private as the last
    // folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  EXPECT_EQ(create_dir_all(deep), std::nullopt) << "existing directories are fine";

  // The temporary stream closes at the end of the statement, leaving a regular file where the next
  // call needs a folder.
  std::ofstream(root / "file") << "x";
  auto error = create_dir_all(root / "file" / "sub");
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("not a directory"), std::string::npos) << *error;
  fs::remove_all(root);
}

TEST(Dirs, PathTextReplacesBadBytes) {
  EXPECT_EQ(platform::dirs::display("/home/пилот/a"), "/home/пилот/a");
  // Each bad byte gets its own replacement character: two for ff fe, and two for the cut-off
  // sequence e2 82.
  EXPECT_EQ(platform::dirs::display("/x/\xff\xfe/\xe2\x82"), "/x/\xEF\xBF\xBD\xEF\xBF\xBD/\xEF\xBF\xBD\xEF\xBF\xBD");
  // These three bytes would encode U+D800, which UTF-8 forbids.
  EXPECT_EQ(platform::dirs::utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "surrogates";
  // A two-byte spelling of the slash must not turn into a slash.
  EXPECT_EQ(platform::dirs::utf8_lossy("\xc0\xaf"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong";
}

}  // namespace
