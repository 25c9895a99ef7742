#include <gtest/gtest.h>

#include "bridge.hpp"
#include "fake_service.hpp"
#include "harness.hpp"
#include "mediakeys.hpp"
#include "open_board.hpp"

namespace corvela {
namespace {

using testing::Harness;

TEST(Handoff, IsTwoLinesSettingTheApiBaseAndStoringTheToken) {
  EXPECT_EQ(handoff_script("http://127.0.0.1:8710", "t\"o<k\\en\n\u2028"),
            "window.__CORVELA_API_BASE__ = \"http://127.0.0.1:8710\";\n"
            "try { window.localStorage.setItem(\"corvela.token\", \"t\\\"o\\u003ck\\\\en\\n\\u2028\") } "
            "catch (e) { console.error(e) }");
  EXPECT_EQ(handoff_script("http://127.0.0.1:1", ""),
            "window.__CORVELA_API_BASE__ = \"http://127.0.0.1:1\";\n"
            "try { window.localStorage.setItem(\"corvela.token\", \"\") } catch (e) { console.error(e) }");
}

TEST(OpenBoard, PostsTheBoardWindowWhichReplacesTheSplashAndInstallsMediaKeys) {
  Harness h;
  testing::FakeService f;
  f.reply("port", "echo 9123");
  {
    std::lock_guard lock(h.shared().stack_mutex);
    h.shared().stack = f.stack(h);
  }
  open_board(h.app.value(), "tok\"en");
  EXPECT_FALSE(h.app->window("board")) << "window work belongs to the main thread";
  h.backend->pump();

  const auto board = h.backend->spec("board");
  ASSERT_TRUE(board);
  EXPECT_EQ(board->page, "index.html");
  EXPECT_EQ(board->title, "corvela");
  EXPECT_EQ(std::pair(board->width, board->height), std::pair(1280, 900));
  EXPECT_EQ(board->min_size, std::optional(std::pair(420, 480)));
  EXPECT_TRUE(board->resizable);
  EXPECT_FALSE(board->centered);
  EXPECT_EQ(board->init_scripts, std::vector{handoff_script("http://127.0.0.1:9123", "tok\"en")});
  EXPECT_FALSE(h.app->window("splash"));
  EXPECT_TRUE(h.backend->serves_media_commands());
  EXPECT_EQ(h.log(), "") << "a successful hand-off says nothing";
}

TEST(OpenBoard, WithoutAStoredStackTheApiIsOnPort8710) {
  Harness h;
  open_board(h.app.value(), "");
  h.backend->pump();
  EXPECT_EQ(h.backend->spec("board")->init_scripts, std::vector{handoff_script("http://127.0.0.1:8710", "")});
}

TEST(OpenBoard, WithoutASplashTheBoardStillOpensWithMediaKeys) {
  Harness h;
  ASSERT_TRUE(h.app->build_window(platform::WindowSpec{.label = "other"}));
  h.backend->close_by_user("splash");
  open_board(h.app.value(), "t");
  h.backend->pump();
  EXPECT_TRUE(h.app->window("board"));
  EXPECT_TRUE(h.backend->serves_media_commands());
}

TEST(OpenBoard, ABoardThatCannotBeBuiltIsReportedAndLeavesTheSplash) {
  Harness h;
  h.splash_listens();
  h.backend->failing_windows = {"board"};
  open_board(h.app.value(), "t");
  h.backend->pump();
  EXPECT_TRUE(h.app->window("splash"));
  EXPECT_FALSE(h.backend->serves_media_commands());
  EXPECT_EQ(h.log(), "desktop: failed: cannot create the window board\n");
  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "corvela://status");
  EXPECT_EQ(events[0].payload_json, R"("failed: cannot create the window board")");
  EXPECT_EQ(events[1].event, "corvela://failed");
  EXPECT_EQ(events[1].payload_json, R"("cannot create the window board")");
}

TEST(OpenBoard, ATaskThatCannotBePostedOnlySaysSo) {
  Harness h;
  h.splash_listens();
  h.backend->refuse_posts = true;
  open_board(h.app.value(), "t");
  EXPECT_EQ(h.log(), "desktop: failed: the event loop is not running\n");
  // Without a main loop no page hears anything; what was told is in the trail.
  h.backend->refuse_posts = false;
  ASSERT_TRUE(h.backend->page_call("splash", R"({"op":"listen","event":"corvela://trail"})"));
  ASSERT_TRUE(h.backend->page_call("splash", R"({"op":"emit","event":"corvela://replay"})"));
  h.backend->pump();
  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json,
            platform::json_text(R"([["corvela://status","failed: the event loop is not running"]])"));
}

TEST(MediaKeys, EachPressDispatchesOneToggleIntoTheBoard) {
  Harness h;
  h.backend->press_media_key();
  EXPECT_TRUE(h.backend->scripts("splash").size() == 1) << "nothing before the board exists";
  open_board(h.app.value(), "t");
  h.backend->pump();
  const auto before = h.backend->scripts("board").size();
  h.backend->press_media_key();
  h.backend->press_media_key();
  h.backend->pump();
  const auto scripts = h.backend->scripts("board");
  ASSERT_EQ(scripts.size(), before + 2);
  EXPECT_EQ(scripts.back(), R"(window.dispatchEvent(new Event("corvela:media-toggle")))");
}

TEST(MediaKeys, APressWithoutABoardDoesNothing) {
  Harness h;
  mediakeys::install(h.app.value());
  h.backend->press_media_key();
  mediakeys::dispatch(h.app.value());
  h.backend->pump();
  EXPECT_EQ(h.backend->scripts("splash").size(), 1u);
}

}  // namespace
}  // namespace corvela
