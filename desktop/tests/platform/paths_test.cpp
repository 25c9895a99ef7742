/*
 * Tests the GTK-side path helpers: the home directory taken from HOME or the account database, the
 * resource directory beside the running executable, and the data and log directories under the XDG
 * base variables. user_places takes the home, the variables and the app name as arguments, so it
 * is checked without touching the environment. home_dir is checked by changing HOME and then
 * putting it back.
 */
#include "gtk/paths.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace corvela::platform::gtk {
namespace {

TEST(Paths, HomeIsHomeWhenSetAndTheAccountsOtherwise) {
  // Saved so that HOME can be restored for later tests; if it was unset, the unsetenv below leaves
  // it unset.
  const char* saved = std::getenv("HOME");
  const std::string account = getpwuid(getuid())->pw_dir;
  setenv("HOME", "/tmp/somewhere", 1);
  EXPECT_EQ(home_dir().value(), "/tmp/somewhere");
  // An empty HOME counts as unset and falls back to the account's directory.
  setenv("HOME", "", 1);
  EXPECT_EQ(home_dir().value(), account);
  unsetenv("HOME");
  EXPECT_EQ(home_dir().value(), account);
  if (saved) setenv("HOME", saved, 1);
}

TEST(Paths, ResourcesLieBesideTheExecutable) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe");
  // An executable at /x/bin/tests, for example, gives /x/lib/corvela.
  EXPECT_EQ(resource_dir().value(), exe.parent_path().parent_path() / "lib" / "corvela");
}

TEST(Paths, DataAndLogsFollowTheXdgBaseDirectories) {
  struct Case {
    const char* name;
    XdgVariables variables;
    const char* data;
    const char* logs;
  };
  // Relative values such as "data" and "./state" are treated like unset ones. Absolute ones get
  // the app name appended, and logs get a further logs folder.
  const Case cases[] = {
      {"unset", {nullptr, nullptr}, "/home/u/.local/share/corvela", "/home/u/.local/state/corvela/logs"},
      {"empty", {"", ""}, "/home/u/.local/share/corvela", "/home/u/.local/state/corvela/logs"},
      {"set", {"/data", "/state"}, "/data/corvela", "/state/corvela/logs"},
      {"relative values are ignored", {"data", "./state"}, "/home/u/.local/share/corvela",
       "/home/u/.local/state/corvela/logs"},
  };
  for (const auto& c : cases) {
    const auto places = user_places(std::filesystem::path("/home/u"), c.variables, "corvela");
    EXPECT_EQ(places.data.value(), c.data) << c.name;
    EXPECT_EQ(places.logs.value(), c.logs) << c.name;
    // In every case, earlier holds the Library locations under the same home.
    ASSERT_TRUE(places.earlier) << c.name;
    EXPECT_EQ(places.earlier->data, "/home/u/Library/Application Support/corvela") << c.name;
    EXPECT_EQ(places.earlier->logs, "/home/u/Library/Logs/corvela") << c.name;
  }
  // With an unknown home, an absolute data variable still gives a data path, logs carry the home
  // error, and there are no earlier locations.
  const auto homeless = user_places(std::unexpected(std::string{"unknown path"}), {"/data", nullptr}, "corvela");
  EXPECT_EQ(homeless.data.value(), "/data/corvela");
  EXPECT_EQ(homeless.logs.error(), "unknown path");
  EXPECT_FALSE(homeless.earlier);
}

}  // namespace
}  // namespace corvela::platform::gtk
