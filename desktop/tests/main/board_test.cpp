#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "harness.hpp"
#include "mediakeys.hpp"
#include "open_board.hpp"

namespace corvela {
namespace {

using testing::Harness;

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
  EXPECT_EQ(h.backend->media_handlers(), 1u);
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
  EXPECT_EQ(h.backend->media_handlers(), 1u);
}

TEST(OpenBoard, ABoardThatCannotBeBuiltIsReportedAndLeavesTheSplash) {
  Harness h;
  h.splash_listens();
  h.backend->failing_windows = {"board"};
  open_board(h.app.value(), "t");
  h.backend->pump();
  EXPECT_TRUE(h.app->window("splash"));
  EXPECT_EQ(h.backend->media_handlers(), 0u);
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
  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "corvela://status");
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
  const auto scripts = h.backend->scripts("board");
  ASSERT_EQ(scripts.size(), before + 2);
  EXPECT_EQ(scripts.back(), R"(window.dispatchEvent(new Event("corvela:media-toggle")))");
}

TEST(MediaKeys, APressWithoutABoardDoesNothing) {
  Harness h;
  mediakeys::install(h.app.value());
  h.backend->press_media_key();
  mediakeys::dispatch(h.app.value());
  EXPECT_EQ(h.backend->scripts("splash").size(), 1u);
}

}  // namespace
}  // namespace corvela
