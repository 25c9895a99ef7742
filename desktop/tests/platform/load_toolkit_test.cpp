/*
 * Checks load_toolkit, which takes candidate module paths in order and either returns a Toolkit or
 * an error naming what went wrong. The cases show it passes over missing paths, stops at the first
 * path that exists, and fails there if that file cannot be loaded or lacks the web views entry
 * point. It succeeds with the WEB_VIEWS_MODULE module. SilentHost gives the loader a Host whose
 * every call returns a fixed empty answer.
 */
#include "gtk/load_toolkit.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "testsupport.hpp"

namespace corvela::platform::gtk {
namespace {

// A host that answers nothing: these tests only make a toolkit, never start it.
class SilentHost final : public Host {
 public:
  // A default-constructed Config.
  const Config& config() const override { return config_; }
  std::optional<Asset> asset(std::string_view) const override { return std::nullopt; }
  std::expected<std::string, std::string> page_call(std::string_view, std::string_view) override { return ""; }
  bool follow_link(std::string_view, std::string_view, bool) override { return false; }
  bool may_capture(std::string_view) const override { return false; }
  void view_closed(std::string_view) override {}
  void exit() override {}
  void media_command() override {}
  void activated() override {}

 private:
  Config config_;
};

TEST(LoadToolkit, TheFirstModuleThatExistsIsLoadedOrItsFaultNamed) {
  const corvela::testing::TempDir dir;
  const auto missing = dir / "missing.so";
  const auto text = dir / "text.so";
  corvela::testing::write_file(text, "not a library");
  const std::filesystem::path foreign = FOREIGN_MODULE;
  SilentHost host;

  struct Case {
    const char* name;
    std::vector<std::filesystem::path> candidates;
    std::string error_start;
  };
  // The first path that exists decides. In "not a library" the text file fails and the module
  // after it is never tried; in "another module" the module lacking the entry point fails before
  // the text file is reached.
  const Case cases[] = {
      {"none exists", {missing, dir / "also-missing.so"},
       "the web views module is missing: it belongs in " + missing.string()},
      {"not a library", {missing, text, foreign}, "cannot load the web views from " + text.string() + ": "},
      {"another module", {foreign, text}, foreign.string() + " is not corvela's web views module"},
      {"nowhere to look", {}, "nowhere to look for the web views module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto loaded = load_toolkit(c.candidates, host);
    ASSERT_FALSE(loaded);
    // Only the start of each error is compared, since the loader's own reason follows the fixed
    // text.
    EXPECT_EQ(loaded.error().substr(0, c.error_start.size()), c.error_start) << loaded.error();
  }

  // The module this build made has the entry point the program asks for.
  const auto built = load_toolkit({missing, WEB_VIEWS_MODULE}, host);
  ASSERT_TRUE(built) << built.error();
  // load_toolkit hands back a raw pointer that the caller owns, so it is wrapped to be deleted
  // when the test ends.
  const std::unique_ptr<Toolkit> toolkit{*built};
  EXPECT_NE(toolkit, nullptr);
}

}  // namespace
}  // namespace corvela::platform::gtk
