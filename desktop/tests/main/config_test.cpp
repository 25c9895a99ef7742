/*
 * Checks make_config against the embedded web assets: the application identity, the single
 * fixed-size splash window, and that only the splash gets the event bridge. Asset lookups serve
 * the embedded splash page for /splash, while a board route such as /tasks/42 is answered with the
 * body of index.html. A table that finds no asset makes make_config fail with a message naming
 * splash.html.
 */
#include "config.hpp"

#include <gtest/gtest.h>

#include "web_assets.hpp"

namespace corvela {
namespace {

TEST(Config, DeclaresTheSplashAndGivesOnlyItTheEventBridge) {
  const auto config = make_config(assets::web_assets());
  ASSERT_TRUE(config);
  EXPECT_EQ(config->identifier, "com.corvela.desktop");
  EXPECT_EQ(config->product_name, "corvela");
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& splash = config->windows[0];
  EXPECT_EQ(splash.label, "splash");
  EXPECT_EQ(splash.page, "splash.html");
  EXPECT_EQ(splash.title, "corvela");
  EXPECT_EQ(std::pair(splash.width, splash.height), std::pair(620, 380));
  EXPECT_FALSE(splash.resizable);
  EXPECT_TRUE(splash.centered);
  EXPECT_EQ(config->event_bridge_labels, std::vector<std::string>{"splash"});
}

TEST(Config, ServesTheEmbeddedSplashAndSendsBoardRoutesToTheBoard) {
  const auto config = make_config(assets::web_assets());
  const auto splash = config->assets("/splash");
  ASSERT_TRUE(splash);
  EXPECT_EQ(splash->content_type, "text/html");
  EXPECT_NE(splash->body.find("<div id=\"status\">starting…</div>"), std::string::npos);
  const auto route = config->assets("/tasks/42");
  ASSERT_TRUE(route);
  EXPECT_EQ(route->body, config->assets("/index.html")->body);
  EXPECT_NE(route->body, splash->body);
}

TEST(Config, FailsWhenTheSplashIsNotEmbedded) {
  // The lookup answers nullptr for every path.
  const assets::Table empty{[](std::string_view) -> const assets::Entry* { return nullptr; }, nullptr, 0};
  const auto config = make_config(empty);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error(), "the embedded web assets have no splash.html");
}

}  // namespace
}  // namespace corvela
