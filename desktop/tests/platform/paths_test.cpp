#include "gtk/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvela::platform::gtk {
namespace {

TEST(Paths, HomeIsHomeWhenSetAndTheAccountsOtherwise) {
  const char* saved = std::getenv("HOME");
  const std::string account = getpwuid(getuid())->pw_dir;
  setenv("HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(home_dir().value(), "/tmp/somewhere");
  setenv("HOME", "", 1);
  EXPECT_EQ(home_dir().value(), account);
  unsetenv("HOME");
  EXPECT_EQ(home_dir().value(), account);
  if (saved) setenv("HOME", saved, 1);
}

TEST(Paths, ResourcesLieBesideTheExecutable) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(resource_dir().value(), exe.parent_path().parent_path() / "share" / "corvela");
}

}  // namespace
}  // namespace corvela::platform::gtk
