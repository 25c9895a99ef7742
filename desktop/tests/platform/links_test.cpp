/*
 * Checks how addresses are sorted into load in the window, open outside, or refuse. Three pure
 * functions are tested on their own: link_action, is_app_page and loggable_address. Then a built
 * App with a page-bound splash and a free board is asked through the backend's ask_for, and the
 * test checks what each window loads, what is opened outside and which refusals are logged.
 */
#include "links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.hpp"
#include "test_backend.hpp"

namespace corvela::platform {
namespace {

// only_page is empty for a window that may show any app page; otherwise it is the one page the
// window is held to.
struct Case {
  const char* url;
  bool new_window;
  const char* only_page;
  LinkAction action;
};

TEST(Links, DecideWhereEachAddressGoes) {
  using enum LinkAction;
  // The app's own pages load, but never in a new window; a bound window loads its page only,
  // fragment allowed. Scheme and host compare without case, but any other host, a user part, a
  // port or a missing "//" is refused. http, https and mailto open outside from any window when
  // well formed, and all else, including empty, spaced or multi-line addresses, is refused.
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
  // Each case prints its address, whether a new window was asked for, and the bound page, so a
  // failing row is easy to find.
  for (const auto& c : cases) {
    EXPECT_EQ(link_action({.url = c.url, .new_window = c.new_window, .only_page = c.only_page}), c.action)
        << c.url << (c.new_window ? " (new window)" : "") << " only " << c.only_page;
  }
}

// Scheme and host match without case, "apps" is not "app", other schemes with the same host are
// not app pages, and a control character makes an address not one.
TEST(Links, OnlyAddressesOfTheAppsOwnOriginAreItsPages) {
  const std::pair<std::string, bool> cases[] = {
      {"corvela://app/index.html", true},  {"corvela://APP/tickets/3", true}, {"CORVELA://app/", true},
      {"corvela://app", true},             {"corvela://apps/index.html", false}, {"corvela://other/", false},
      {"corvela:app/index.html", false},   {"https://app/index.html", false},   {"corvela://app/\n", false},
      {"", false},
  };
  for (const auto& [url, own] : cases) EXPECT_EQ(is_app_page(url), own) << url;
}

// Newline, carriage return, backslash and DEL become \xNN escapes. Anything past 200 bytes is cut
// with "…" added, and the cut never splits a character. With 199 a's the two-byte ü would end at
// byte 201, so it is dropped; with 198 it ends at 200 and stays.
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

// The splash (bound to its page) and the board, as the shell declares them.
struct Windows {
  // Raw pointer taken before ownership moves into the build, so the test can keep asking and
  // reading the backend.
  testing::TestBackend* backend = nullptr;
  std::optional<App> app;
  std::vector<std::string> log;

  // Declares the splash bound to its page and the board free, and collects every log line so
  // refusals and open failures can be checked.
  Windows() {
    auto owned = std::make_unique<testing::TestBackend>();
    backend = owned.get();
    Config config;
    config.windows = {WindowSpec{.label = "splash", .page = "splash.html", .stays_on_page = true},
                      WindowSpec{.label = "board", .page = "index.html"}};
    config.log = [this](const App&, std::string_view line) { log.emplace_back(line); };
    // The build result is dereferenced without a check.
    app.emplace(std::move(*Builder{}.build(std::move(config), std::move(owned))));
  }
};

// ask_for returns true only when the window itself loads the address. Outside opens are recorded
// apart by the backend, in the order asked.
TEST(Links, WindowsLoadTheirPagesAndOpenTheRestOutsideOrNowhere) {
  Windows w;
  struct Ask {
    const char* label;
    const char* url;
    bool new_window;
    bool loads;
  };
  const Ask asks[] = {
      {"splash", "corvela://app/splash.html", false, true},
      {"splash", "corvela://app/index.html", false, false},
      {"splash", "https://example.com/help", true, false},
      {"board", "corvela://app/index.html", false, true},
      {"board", "corvela://app/tickets/3", false, true},
      {"board", "https://github.com/acme/app/pull/7", true, false},
      {"board", "http://127.0.0.1:8710/elsewhere", false, false},
      {"board", "mailto:someone@example.com", true, false},
      {"board", "javascript:alert(document.cookie)", true, false},
      {"board", "file:///etc/passwd", false, false},
  };
  for (const auto& ask : asks)
    EXPECT_EQ(w.backend->ask_for(ask.label, ask.url, ask.new_window), ask.loads) << ask.label << " " << ask.url;
  EXPECT_EQ(w.backend->opened(), (std::vector<std::string>{"https://example.com/help",
                                                           "https://github.com/acme/app/pull/7",
                                                           "http://127.0.0.1:8710/elsewhere",
                                                           "mailto:someone@example.com"}));
  // Only refusals are logged, each naming the window by its label; addresses opened outside leave
  // no line.
  EXPECT_EQ(w.log, (std::vector<std::string>{
                       "refused to open corvela://app/index.html from the splash window",
                       "refused to open javascript:alert(document.cookie) from the board window",
                       "refused to open file:///etc/passwd from the board window",
                   }));
}

// With open_error set the outside open fails: nothing is recorded as opened, the window does not
// load it, and the log gives the address followed by the error.
TEST(Links, AnAddressThatCannotBeOpenedIsLogged) {
  Windows w;
  w.backend->open_error = "no program for https addresses";
  EXPECT_FALSE(w.backend->ask_for("board", "https://example.com/", true));
  EXPECT_TRUE(w.backend->opened().empty());
  EXPECT_EQ(w.log, std::vector<std::string>{"could not open https://example.com/: no program for https addresses"});
}

}  // namespace
}  // namespace corvela::platform
