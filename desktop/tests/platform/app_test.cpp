/*
 * Checks the App that Builder makes over a TestBackend: which windows it creates, how it claims
 * the single running instance, when its hooks and run events fire, and how events pass between
 * native code and pages through the event bridge. Each test keeps a raw pointer to the backend,
 * hands ownership to the build, then drives the backend. In that driving, pump runs queued
 * main-loop work, page_call plays a page's bridge request, and close_by_user, start_again and
 * press_media_key play the user. Work asked for off the loop takes effect only at a pump or a run,
 * so tests pump before they check deliveries, scripts or visibility.
 */
#include <gtest/gtest.h>

#include <thread>

#include "app.hpp"
#include "test_backend.hpp"

namespace corvela::platform {
namespace {

using testing::TestBackend;

// Managed state registered once per app by the fixture's builder and read back through
// state<Counter>().
struct Counter {
  int value = 0;
};

// Builds an App from a list of window labels and an instance answer, and records what the app
// reports: log lines, whether the setup hook ran, and the run events in order. Its lambdas capture
// this, so a Fixture must stay where it was built.
struct Fixture {
  // Taken from the unique_ptr before that pointer is moved into the build; the App owns the
  // backend from then on, so this stays valid only while app holds it.
  TestBackend* backend = nullptr;
  // Empty until the constructor emplaces the built App, so a Fixture can be declared before
  // anything is built.
  std::optional<App> app;
  std::vector<RunEvent> events;

  std::vector<std::string> logged;
  bool set_up = false;

  // An error string in place of an Instance plays a system that cannot tell whether another
  // instance runs.
  explicit Fixture(std::vector<std::string> windows = {"splash"},
                   std::expected<Instance, std::string> instance = Instance::first) {
    auto owned = std::make_unique<TestBackend>();
    backend = owned.get();
    backend->instance = std::move(instance);
    Config config;
    config.log = [this](const App&, std::string_view line) { logged.emplace_back(line); };
    config.product_name = "corvela";
    // Each label doubles as its page name: "splash" gets "splash.html".
    for (auto& label : windows) config.windows.push_back(WindowSpec{.label = label, .page = label + ".html"});
    // Only the splash may use the event bridge, so a window labelled "board" is refused every
    // operation.
    config.event_bridge_labels = {"splash"};
    Builder builder;
    // The builder takes the Counter as shared state, which is why copies of the App see the same
    // value.
    builder.manage(std::make_shared<Counter>());
    builder.setup([this](const App&) { set_up = true; });
    // build is called on an rvalue builder, so the builder is spent here; the result is
    // dereferenced without a check.
    auto built = std::move(builder).build(std::move(config), std::move(owned));
    app.emplace(std::move(*built));
  }

  // Returns the loop's exit code and appends each RunEvent to events in the order it is delivered.
  int run() {
    return app->run([this](const App&, RunEvent event) { events.push_back(event); });
  }
};

// The bridge script is the first script the splash is given, which the front of its script list
// containing "isDesktopShell" shows.
TEST(App, BuildCreatesTheConfiguredWindowsWithTheBridgeFirst) {
  Fixture f({"splash", "other"});
  ASSERT_TRUE(f.app->window("splash"));
  ASSERT_TRUE(f.app->window("other"));
  EXPECT_FALSE(f.app->window("board"));
  const auto scripts = f.backend->scripts("splash");
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts.front().find("isDesktopShell"), std::string::npos);
}

// One instance per user: a second start asks the first to the front and ends
// having created nothing.
TEST(App, WhileAnotherInstanceRunsTheAppAsksItToTheFrontAndEndsAtOnce) {
  // The build answers at once: another instance is asked to the front, and neither App nor backend
  // holds a window or its spec.
  Fixture f({"splash"}, Instance::another_runs);
  EXPECT_TRUE(f.backend->asked_to_front());
  EXPECT_FALSE(f.app->window("splash"));
  EXPECT_FALSE(f.backend->spec("splash"));
  // run returns 0 without looping, so the setup hook, the run events and the loop's end are all
  // absent.
  EXPECT_EQ(f.run(), 0);
  EXPECT_FALSE(f.set_up) << "no setup hook, so no bootstrap";
  EXPECT_TRUE(f.events.empty()) << "no run events, so no quit work";
  EXPECT_FALSE(f.backend->loop_ended()) << "no event loop";
}

// Each start_again presents the window opened last that still exists: the splash alone, then the
// newer board, then the splash again once the board's close has been pumped.
TEST(App, AnotherStartBringsTheWindowOpenedLastToTheFront) {
  Fixture f({"splash"});
  EXPECT_FALSE(f.backend->asked_to_front());
  f.backend->start_again();
  ASSERT_TRUE(f.app->build_window(WindowSpec{.label = "board", .page = "index.html"}));
  f.backend->start_again();
  ASSERT_TRUE(f.app->window("board")->close());
  f.backend->pump();
  f.backend->start_again();
  EXPECT_EQ(f.backend->presented(), (std::vector<std::string>{"splash", "board", "splash"}));
}

// Without a way to tell (no session bus to claim a name on) the app runs as
// an instance of its own, and notes why.
TEST(App, WhenTheSystemCannotTellTheAppRunsOnItsOwn) {
  // The error string is logged after a fixed prefix, and startup goes on as for a first instance.
  Fixture f({"splash"}, std::unexpected(std::string{"no session bus"}));
  EXPECT_TRUE(f.app->window("splash"));
  EXPECT_EQ(f.logged, std::vector<std::string>{"running as a separate instance: no session bus"});
  (void)f.app->window("splash")->close();
  f.backend->pump();
  EXPECT_EQ(f.run(), 0);
  EXPECT_TRUE(f.set_up);
}

// What needs no toolkit (the bootstrap) starts before the toolkit does, once
// this is the app's running instance; a second start prepares nothing.
TEST(App, ThePreparedHookRunsOnceTheInstanceIsClaimedAndBeforeTheToolkitStarts) {
  // Builds directly instead of through Fixture, so the backend's steps can be read from inside the
  // prepared hook, for both instance answers.
  for (const auto instance : {Instance::first, Instance::another_runs}) {
    auto owned = std::make_unique<TestBackend>();
    auto* backend = owned.get();
    backend->instance = instance;
    std::vector<std::string> seen;
    bool splash = false;
    Builder builder;
    // The hook copies the steps taken so far and whether the splash exists; it never runs when
    // another instance holds the claim.
    builder.prepared([&](const App& app) {
      seen = backend->steps();
      splash = app.window("splash").has_value();
    });
    Config config;
    config.windows = {WindowSpec{.label = "splash", .page = "splash.html"}};
    ASSERT_TRUE(std::move(builder).build(std::move(config), std::move(owned)));
    if (instance == Instance::another_runs) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    // Prepare and the claim come before the hook, while the toolkit start and the splash follow
    // it.
    EXPECT_EQ(seen, (std::vector<std::string>{"prepare", "claim the instance"}));
    EXPECT_FALSE(splash);
    EXPECT_EQ(backend->steps(),
              (std::vector<std::string>{"prepare", "claim the instance", "start the toolkit", "create splash"}));
  }
}

// A window made hidden loads meanwhile, takes scripts for its later loads, and
// shows when asked; until then it is neither brought to the front nor does it
// keep the app alive.
TEST(App, AHiddenWindowShowsWhenAskedAndNeverKeepsTheAppAliveOnItsOwn) {
  // A hidden window takes init scripts and a show request before it is visible, and is left out of
  // presenting until shown.
  Fixture f({"splash"});
  ASSERT_TRUE(f.app->build_window(WindowSpec{.label = "board", .page = "index.html", .hidden = true}));
  EXPECT_FALSE(f.backend->visible("board"));
  f.backend->start_again();
  ASSERT_TRUE(f.app->window("board")->add_init_script("late()"));
  ASSERT_TRUE(f.app->window("board")->show());
  // show only queues the work; the window turns visible at the next pump.
  EXPECT_FALSE(f.backend->visible("board")) << "window work belongs to the main loop";
  f.backend->pump();
  EXPECT_TRUE(f.backend->visible("board"));
  EXPECT_EQ(f.backend->added_init_scripts("board"), std::vector<std::string>{"late()"});
  // Now shown and opened last, the board is presented, after the splash of the first start.
  f.backend->start_again();
  EXPECT_EQ(f.backend->presented(), (std::vector<std::string>{"splash", "board"}));

  // A second app checks that a hidden board does not keep the app alive once the splash is closed.
  Fixture g({"splash"});
  ASSERT_TRUE(g.app->build_window(WindowSpec{.label = "board", .page = "index.html", .hidden = true}));
  ASSERT_TRUE(g.app->window("splash")->close());
  EXPECT_EQ(g.run(), 0) << "the last window on screen is gone";
  EXPECT_EQ(g.events, (std::vector{RunEvent::exit_requested, RunEvent::exit}));
}

TEST(App, ManagedStateIsOneInstancePerApplication) {
  Fixture f;
  f.app->state<Counter>().value = 7;
  // A copy of the App reads the 7 set through the original, so the managed Counter is shared and
  // not copied.
  const App copy = *f.app;
  EXPECT_EQ(copy.state<Counter>().value, 7);
}

// Both closes are queued before run; once the loop runs them, exit_requested comes first and exit
// follows, and run returns 0.
TEST(App, ClosingTheLastWindowRequestsExitThenExits) {
  Fixture f({"splash", "board"});
  ASSERT_TRUE(f.app->window("splash")->close());
  ASSERT_TRUE(f.app->window("board")->close());
  EXPECT_EQ(f.run(), 0);
  EXPECT_EQ(f.events, (std::vector{RunEvent::exit_requested, RunEvent::exit}));
}

// With one window still open the loop goes on and no run event is delivered.
TEST(App, ClosingOneOfTwoWindowsKeepsTheAppRunning) {
  Fixture f({"splash", "board"});
  f.backend->close_by_user("splash");
  EXPECT_FALSE(f.backend->loop_ended());
  EXPECT_TRUE(f.events.empty());
}

// An exit asked for before run skips exit_requested and delivers exit alone; after it, run_on_main
// refuses new tasks by returning false.
TEST(App, QuitDeliversTheExitEventAlone) {
  Fixture f;
  f.app->exit();
  f.run();
  EXPECT_EQ(f.events, std::vector{RunEvent::exit});
  EXPECT_FALSE(f.app->run_on_main([] {}));
}

// Tasks are posted from another thread before the loop starts and run in posting order; the last
// one calls exit, which ends run.
TEST(App, TasksPostedFromAnyThreadRunOnTheLoopInOrder) {
  Fixture f;
  std::vector<int> seen;
  std::thread poster([&] {
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(f.app->run_on_main([&seen, i] { seen.push_back(i); }));
    ASSERT_TRUE(f.app->run_on_main([&] { f.app->exit(); }));
  });
  poster.join();
  f.run();
  EXPECT_EQ(seen, (std::vector{0, 1, 2, 3, 4}));
}

TEST(App, PagesOfAWindowGetEventsOnlyWhileListening) {
  Fixture f;
  const auto id = f.backend->page_call("splash", R"({"op":"listen","event":"corvela://status"})");
  ASSERT_TRUE(id);
  f.app->emit("corvela://status", "reading");
  f.app->emit("corvela://other", "ignored");
  // The id text is spliced into the request as a bare JSON number.
  ASSERT_TRUE(f.backend->page_call("splash", R"({"op":"unlisten","event":"corvela://status","id":)" + *id + "}"));
  f.app->emit("corvela://status", "after");
  f.backend->pump();
  const auto got = f.backend->deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].label, "splash");
  EXPECT_EQ(got[0].event, "corvela://status");
  EXPECT_EQ(got[0].payload_json, R"("reading")");
}

// Closing the window drops its listeners, so an emit afterwards reaches no page.
TEST(App, AWindowThatIsGoneLosesItsListeners) {
  Fixture f({"splash", "other"});
  ASSERT_TRUE(f.backend->page_call("splash", R"({"op":"listen","event":"e"})"));
  f.backend->close_by_user("splash");
  f.app->emit("e", "x");
  f.backend->pump();
  EXPECT_TRUE(f.backend->deliveries().empty());
}

// A page's emit reaches native listeners only when the loop pumps, and the payload arrives as its
// raw JSON text.
TEST(App, PageEmitsReachNativeListenersOnTheMainLoop) {
  Fixture f;
  std::vector<std::string> heard;
  f.app->listen("ready", [&](const std::string& payload) { heard.push_back(payload); });
  ASSERT_TRUE(f.backend->page_call("splash", R"({"op":"emit","event":"ready","payload":{"n":1}})"));
  EXPECT_TRUE(heard.empty());
  f.backend->pump();
  EXPECT_EQ(heard, std::vector<std::string>{R"({"n":1})"});
}

// The default fixture has no board window, so emit_to "board" delivers nothing; a page's emit_to
// its own window does arrive.
TEST(App, EmitToReachesOnlyTheTargetWindow) {
  Fixture f;
  ASSERT_TRUE(f.backend->page_call("splash", R"({"op":"listen","event":"e"})"));
  f.app->emit_to("board", "e", "x");
  f.backend->pump();
  EXPECT_TRUE(f.backend->deliveries().empty());
  ASSERT_TRUE(f.backend->page_call("splash", R"({"op":"emit_to","target":"splash","event":"e","payload":"y"})"));
  f.backend->pump();
  ASSERT_EQ(f.backend->deliveries().size(), 1u);
  EXPECT_EQ(f.backend->deliveries()[0].payload_json, R"("y")");
}

// The board is not among the bridge labels: all four operations get the same refusal, and a native
// emit does not reach it either.
TEST(App, TheBoardIsRefusedEveryBridgeOperationAndGetsNoEvents) {
  Fixture f({"splash", "board"});
  for (const char* request : {R"({"op":"listen","event":"corvela://status"})",
                              R"({"op":"unlisten","event":"corvela://status","id":1})",
                              R"({"op":"emit","event":"corvela://status","payload":"x"})",
                              R"({"op":"emit_to","target":"splash","event":"corvela://status","payload":"x"})"}) {
    const auto answer = f.backend->page_call("board", request);
    ASSERT_FALSE(answer) << request;
    EXPECT_EQ(answer.error(), "the window \"board\" may not use the event bridge");
  }
  f.app->emit("corvela://status", "x");
  f.backend->pump();
  EXPECT_TRUE(f.backend->deliveries().empty());
}

// A label already taken is refused with an error that names it.
TEST(App, BuildingAWindowTwiceUnderOneLabelFails) {
  Fixture f;
  const auto second = f.app->build_window(WindowSpec{.label = "splash"});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a window labelled \"splash\" already exists");
}

// Window work asked for on any thread (the bootstrap's, a media key's) runs on
// the main loop, in the order asked, and only while the window exists.
TEST(App, WindowWorkRunsOnTheMainLoopInOrderWhileTheWindowExists) {
  // The thread only queues work, so before the pump the board holds its one build-time script and
  // the splash still exists.
  Fixture f({"splash", "board"});
  std::thread other([&] {
    const auto board = f.app->window("board");
    ASSERT_TRUE(board);
    ASSERT_TRUE(board->eval("one()"));
    ASSERT_TRUE(f.app->window("splash")->close());
    ASSERT_TRUE(board->eval("two()"));
    // Queued after the splash's close, so it is dropped when its turn comes and no script reaches
    // the splash.
    ASSERT_TRUE(f.app->window("splash")->eval("too late()"));
  });
  other.join();
  EXPECT_EQ(f.backend->scripts("board").size(), 1u) << "nothing before the loop runs it";
  EXPECT_TRUE(f.app->window("splash"));
  f.backend->pump();
  const auto board = f.backend->scripts("board");
  // The first script is the one the board got at build, so only the rest are the evals, in the
  // order asked.
  EXPECT_EQ(std::vector(board.begin() + 1, board.end()), (std::vector<std::string>{"one()", "two()"}));
  EXPECT_FALSE(f.app->window("splash"));
}

// Three builds in order: the splash again on the main thread, a board from another thread, then a
// board on the main thread. The first two fail, each with its own error, and only the last is
// made.
TEST(App, WindowsAreBuiltOnTheMainThreadUnderLabelsOfTheirOwn) {
  Fixture f;
  const struct {
    std::string label;
    bool on_main;
    std::string error;
  } cases[] = {
      {"splash", true, "a window labelled \"splash\" already exists"},
      {"board", false, "the window \"board\" was not built on the main thread"},
      {"board", true, ""},
  };
  for (const auto& c : cases) {
    // Starts as an error so a build that never ran would show as "not run" and fail the
    // comparison.
    std::expected<Window, std::string> built = std::unexpected(std::string{"not run"});
    const auto build = [&] { built = f.app->build_window(WindowSpec{.label = c.label}); };
    if (c.on_main)
      build();
    else
      std::thread(build).join();
    EXPECT_EQ(built ? "" : built.error(), c.error) << c.label;
  }
  EXPECT_TRUE(f.backend->spec("board"));
}

// A handle kept after the user closed its window stays usable, but every operation answers with an
// error naming the label.
TEST(App, AWindowThatIsGoneAnswersWithItsLabel) {
  Fixture f;
  const auto splash = f.app->window("splash");
  f.backend->close_by_user("splash");
  EXPECT_EQ(splash->eval("x()").error(), "no window labelled \"splash\"");
  EXPECT_EQ(splash->close().error(), "no window labelled \"splash\"");
}

// With no home the folders fail with "no data folder: unknown path". With "/home/someone" they sit
// under Library/Application Support and Library/Logs, each ending in product_name. Notifications
// pair that name with the text.
TEST(App, TheUserFoldersLieUnderTheHomeAndNotificationsCarryTheProductName) {
  Fixture f;
  EXPECT_EQ(f.app->user_dirs().error(), "no data folder: unknown path");
  f.backend->home = "/home/someone";
  const auto dirs = f.app->user_dirs();
  ASSERT_TRUE(dirs);
  EXPECT_EQ(dirs->data, "/home/someone/Library/Application Support/corvela");
  EXPECT_EQ(dirs->logs, "/home/someone/Library/Logs/corvela");
  f.app->notify("two runs stopped");
  using Notification = std::pair<std::string, std::string>;
  EXPECT_EQ(f.backend->notifications(), std::vector<Notification>({{"corvela", "two runs stopped"}}));
}

// A key pressed before any handler is registered is not served and reaches no one. The first
// on_media_command turns serving on, and each later press reaches both handlers: two presses give
// (2, 2).
TEST(App, MediaCommandsAreServedOnceTheFirstHandlerIsThereAndReachEveryHandler) {
  Fixture f;
  f.backend->press_media_key();
  EXPECT_FALSE(f.backend->serves_media_commands());
  int first = 0, second = 0;
  f.app->on_media_command([&] { ++first; });
  f.app->on_media_command([&] { ++second; });
  EXPECT_TRUE(f.backend->serves_media_commands());
  f.backend->press_media_key();
  f.backend->press_media_key();
  EXPECT_EQ(std::pair(first, second), std::pair(2, 2));
}

}  // namespace
}  // namespace corvela::platform
