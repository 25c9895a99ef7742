#include "links.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvela::platform {
namespace {

struct Case {
  const char* url;
  bool new_window;
  const char* only_page;
  LinkAction action;
};

TEST(Links, DecideWhereEachAddressGoes) {
  using enum LinkAction;
  const Case cases[] = {
      // The app's own pages load in a window that may show any of them.
      {"corvela://app/index.html", false, "", load},
      {"corvela://app/", false, "", load},
      {"corvela://app", false, "", load},
      {"CORVELA://APP/tickets/12?tab=runs#log", false, "", load},
      // ... and never in a new window.
      {"corvela://app/docs/readme.md", true, "", refuse},
      // A window bound to its page stays on it (a reload, a jump in the page).
      {"corvela://app/splash.html", false, "splash.html", load},
      {"corvela://app/splash.html#failure", false, "splash.html", load},
      {"corvela://app/index.html", false, "splash.html", refuse},
      {"corvela://app/splash.html/../index.html", false, "splash.html", refuse},
      {"corvela://app/", false, "splash.html", refuse},
      // Another host of the scheme, or a host dressed up as the app's.
      {"corvela://other/index.html", false, "", refuse},
      {"corvela://app.example/", false, "", refuse},
      {"corvela://app@example/", false, "", refuse},
      {"corvela://app:80/", false, "", refuse},
      {"corvela:app/index.html", false, "", refuse},
      // The web and mail open outside, from any window, new or not.
      {"https://github.com/acme/app/pull/7", true, "", open},
      {"https://github.com/acme/app/pull/7", false, "", open},
      {"http://127.0.0.1:8710/docs", false, "splash.html", open},
      {"HTTPS://example.com", true, "", open},
      {"mailto:someone@example.com?subject=hi", true, "", open},
      {"https:/example.com", true, "", refuse},
      {"https:///path", true, "", refuse},
      // Everything else is opened nowhere.
      {"javascript:alert(1)", true, "", refuse},
      {"javascript:alert(1)", false, "", refuse},
      {"file:///etc/passwd", true, "", refuse},
      {"file:///etc/passwd", false, "", refuse},
      {"data:text/html,<script>alert(1)</script>", false, "", refuse},
      {"about:blank", false, "", refuse},
      {"ftp://example.com/file", true, "", refuse},
      {"vscode://file/etc/passwd", true, "", refuse},
      {"steam://run/1", true, "", refuse},
      {"relative/path", true, "", refuse},
      {"://example.com", true, "", refuse},
      {"1http://example.com", true, "", refuse},
      {"", true, "", refuse},
      {"https://example.com/a b", true, "", refuse},
      {"https://example.com/\nfile:///etc/passwd", true, "", refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(link_action({.url = c.url, .new_window = c.new_window, .only_page = c.only_page}), c.action)
        << c.url << (c.new_window ? " (new window)" : "") << " only " << c.only_page;
  }
}

TEST(Links, LoggableAddressesAreOneBoundedLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"file:///a\nb\rc\\d\x7f", "file:///a\\x0ab\\x0dc\\x5cd\\x7f"},
      {std::string(300, 'a'), std::string(200, 'a') + "…"},
      // A two-byte character across the cut is left out whole.
      {std::string(199, 'a') + "ü" + "tail", std::string(199, 'a') + "…"},
      {std::string(198, 'a') + "ü" + "tail", std::string(198, 'a') + "ü…"},
  };
  for (const auto& [url, line] : cases) EXPECT_EQ(loggable_address(url), line) << url.substr(0, 40);
}

}  // namespace
}  // namespace corvela::platform
