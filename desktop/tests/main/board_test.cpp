/*
 * Tests the hand-off from the splash to the board window. A Harness supplies the app and a fake
 * backend whose pump runs posted main-thread work, and FakeService supplies a stack whose
 * interpreter answers the port query. Cases cover the hand-off script's exact text, the board's
 * window spec, preloading a hidden board and dropping it after a failed start, failures to build
 * or post, and media keys dispatched into the board.
 */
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
  // Both values pass through js_string, so quotes, "<", backslashes, line feeds and U+2028 come
  // out escaped.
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
  // The fake interpreter answers the port query with 9123, which the API base below must carry.
  f.reply("port", "echo 9123");
  {
    // The stack is stored under stack_mutex, as the shell's own bootstrap does.
    std::lock_guard lock(h.shared().stack_mutex);
    h.shared().stack = f.stack(h);
  }
  open_board(h.app.value(), "tok\"en");
  // open_board only posts the work, so the board exists only after pump runs the posted task.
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
  // An empty log shows that a successful hand-off reports nothing.
  EXPECT_EQ(h.log(), "") << "a successful hand-off says nothing";
}

TEST(OpenBoard, WithoutAStoredStackTheApiIsOnPort8710) {
  Harness h;
  // With no stack stored, the API base defaults to port 8710.
  open_board(h.app.value(), "");
  h.backend->pump();
  EXPECT_EQ(h.backend->spec("board")->init_scripts, std::vector{handoff_script("http://127.0.0.1:8710", "")});
}

TEST(OpenBoard, WithoutASplashTheBoardStillOpensWithMediaKeys) {
  Harness h;
  ASSERT_TRUE(h.app->build_window(platform::WindowSpec{.label = "other"}));
  // Closing the splash first shows that the board and media keys do not depend on it.
  h.backend->close_by_user("splash");
  open_board(h.app.value(), "t");
  h.backend->pump();
  EXPECT_TRUE(h.app->window("board"));
  EXPECT_TRUE(h.backend->serves_media_commands());
}

TEST(OpenBoard, ABoardThatCannotBeBuiltIsReportedAndLeavesTheSplash) {
  Harness h;
  h.splash_listens();
  // When the board cannot be built, the splash stays, media keys are not installed, and the
  // failure goes both to the log and to the splash as a status event followed by a failed event.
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

// Made once the splash shows, the board loads hidden and waits; at the hand-off
// it gets the values for this page and every later load, shows, and only then
// does the splash close.
TEST(PreloadedBoard, GetsTheValuesShowsAndReplacesTheSplash) {
  Harness h;
  // Extra board scripts are added after the script that sets the pending flag.
  h.shared().board_scripts = {"probe()"};
  testing::FakeService f;
  f.reply("port", "echo 9123");
  {
    std::lock_guard lock(h.shared().stack_mutex);
    h.shared().stack = f.stack(h);
  }
  preload_board(h.app.value());
  const auto waiting = h.backend->spec("board");
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->hidden);
  ASSERT_EQ(waiting->init_scripts.size(), 2u);
  EXPECT_NE(waiting->init_scripts[0].find("window.__CORVELA_HANDOFF_PENDING__ = true;"), std::string::npos);
  EXPECT_EQ(waiting->init_scripts[1], "probe()");
  EXPECT_FALSE(h.backend->visible("board"));
  // A second preload must not make another window.
  preload_board(h.app.value());
  EXPECT_EQ(h.backend->scripts("board").size(), 3u) << "made once";

  const auto handoff = handoff_script("http://127.0.0.1:9123", "tok\"en");
  open_board(h.app.value(), "tok\"en");
  h.backend->pump();
  // The hand-off becomes an init script for later loads and also runs at once, wrapped so that it
  // ends by dispatching "corvela:handoff".
  EXPECT_EQ(h.backend->added_init_scripts("board"), std::vector{handoff});
  const auto delivered = h.backend->scripts("board").back();
  EXPECT_TRUE(delivered.starts_with(handoff + "\n")) << delivered;
  EXPECT_TRUE(delivered.ends_with("\nwindow.dispatchEvent(new Event(\"corvela:handoff\"));\n")) << delivered;
  EXPECT_TRUE(h.backend->visible("board"));
  EXPECT_FALSE(h.app->window("splash"));
  EXPECT_TRUE(h.backend->serves_media_commands());
  EXPECT_EQ(h.log(), "");
}

// A failed start drops the board it made early, makes none later, and leaves
// the splash to show the failure.
TEST(PreloadedBoard, AFailedStartDropsItAndMakesNoneLater) {
  // Dropping must stop later preloads whether or not a board was made before, and it leaves the
  // splash open in both cases.
  for (const bool preloaded : {true, false}) {
    Harness h;
    if (preloaded) preload_board(h.app.value());
    drop_board(h.app.value());
    h.backend->pump();
    EXPECT_FALSE(h.app->window("board")) << preloaded;
    preload_board(h.app.value());
    EXPECT_FALSE(h.app->window("board")) << preloaded;
    EXPECT_TRUE(h.app->window("splash")) << preloaded;
  }
}

TEST(OpenBoard, ATaskThatCannotBePostedOnlySaysSo) {
  Harness h;
  h.splash_listens();
  // With posts refused, open_board logs the failure at once, since no task will run.
  h.backend->refuse_posts = true;
  open_board(h.app.value(), "t");
  EXPECT_EQ(h.log(), "desktop: failed: the event loop is not running\n");
  // Without a main loop no page hears anything; what was told is in the trail.
  h.backend->refuse_posts = false;
  // A page that asks for a replay receives the trail, which holds each earlier event and its
  // payload as a pair.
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
  // The splash already holds one script, so a press before the board exists adds nothing.
  EXPECT_TRUE(h.backend->scripts("splash").size() == 1) << "nothing before the board exists";
  open_board(h.app.value(), "t");
  h.backend->pump();
  const auto before = h.backend->scripts("board").size();
  h.backend->press_media_key();
  h.backend->press_media_key();
  h.backend->pump();
  const auto scripts = h.backend->scripts("board");
  // Each press adds exactly one toggle script to the board.
  ASSERT_EQ(scripts.size(), before + 2);
  EXPECT_EQ(scripts.back(), R"(window.dispatchEvent(new Event("corvela:media-toggle")))");
}

TEST(MediaKeys, APressWithoutABoardDoesNothing) {
  Harness h;
  // Installing without a board, then both pressing and dispatching directly, must leave the splash
  // untouched.
  mediakeys::install(h.app.value());
  h.backend->press_media_key();
  mediakeys::dispatch(h.app.value());
  h.backend->pump();
  EXPECT_EQ(h.backend->scripts("splash").size(), 1u);
}

}  // namespace
}  // namespace corvela
