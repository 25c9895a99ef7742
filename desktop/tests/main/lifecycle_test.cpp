/*
 * Tests shutdown, the run-event hook and run_shell on the test backend. Shutdown tests store a
 * stack under stack_mutex, often with its launcher running, then check that shutdown counts the
 * runs in flight while the service is still up, notifies when any were, stops the launcher's
 * group, clears the stack and sets stopping. That work happens once however many times or threads
 * call it. Shell tests give run_shell a config, a backend and a bootstrap callback and check the
 * exit status, the hand-off to another running instance and exit code 101 when the config or the
 * app cannot be built.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "bootstrap.hpp"
#include "bridge.hpp"
#include "fake_service.hpp"
#include "harness.hpp"
#include "shell.hpp"
#include "shutdown.hpp"

namespace corvela {
namespace {

using testing::FakeService;
using testing::Harness;

// Stores under stack_mutex, the lock shutdown and the bootstrap take too.
void store(Harness& h, stack::Stack stack) {
  std::lock_guard lock(h.shared().stack_mutex);
  h.shared().stack = std::move(stack);
}

// A stack whose launcher runs, as the bootstrap leaves it.
stack::Stack running(const FakeService& f, const Harness& h) {
  // f.stack has already run the port query, which is why the queries file begins with port.
  auto stack = f.stack(h);
  EXPECT_TRUE(stack.start_launcher(f.layout(h), "").has_value());
  EXPECT_TRUE(f.launched());
  return stack;
}

TEST(Shutdown, StopsTheLauncherGroupOnceAndSaysSo) {
  Harness h;
  FakeService f;
  store(h, running(f, h));
  const pid_t launcher = f.launcher_pid();
  // The second call must do nothing: one log line and a single runs query.
  shutdown(h.app.value());
  shutdown(h.app.value());
  EXPECT_EQ(h.log(), "desktop: stopped the launcher and everything under it\n");
  EXPECT_FALSE(testing::group_alive(launcher));
  EXPECT_EQ(f.file("queries"), "port\nruns\n") << "the runs are counted once";
  EXPECT_TRUE(h.backend->notifications().empty()) << "no run was in flight";
  EXPECT_FALSE(h.shared().stack);
  EXPECT_TRUE(h.shared().stopping);
}

TEST(Shutdown, CountsTheRunsWhileTheServiceIsUpAndWarnsBeforeStopping) {
  Harness h;
  FakeService f;
  store(h, running(f, h));
  // Three runs while the launcher lives; a count taken after the stop would be 0.
  f.reply("runs", "if kill -0 $(/bin/cat '" + (f.tmp / "launcher.pid").string() + "'); then echo 3; else echo 0; fi");
  shutdown(h.app.value());
  EXPECT_EQ(h.log(),
            "desktop: quitting with 3 run(s) in flight — stopping them\n"
            "desktop: stopped the launcher and everything under it\n");
  using Notification = std::pair<std::string, std::string>;
  EXPECT_EQ(h.backend->notifications(),
            std::vector<Notification>({{"corvela", "Runs were interrupted by quitting. Their work is kept; the "
                                                   "tickets are waiting for you to requeue them."}}));
}

TEST(Shutdown, WithoutAStackSaysNothingAndAStackStoredLaterStays) {
  Harness h;
  FakeService f;
  // A shutdown with no stack logs nothing, and the stack stored after it must survive the second
  // call.
  shutdown(h.app.value());
  store(h, f.stack(h));
  shutdown(h.app.value());
  EXPECT_EQ(h.log(), "");
  EXPECT_TRUE(h.shared().stack);
}

TEST(Shutdown, ConcurrentCallsDoTheWorkOnce) {
  Harness h;
  FakeService f;
  store(h, f.stack(h));
  std::vector<std::thread> threads;
  // Four threads race on shutdown; the single log line shows that only one did the stopping.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { shutdown(h.app.value()); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(h.log(), "desktop: stopped the launcher and everything under it\n");
}

TEST(Shutdown, RunsForTheExitRequestAndTheExitAlike) {
  // Both events are expected to lead to the same single stop.
  for (const auto event : {platform::RunEvent::exit_requested, platform::RunEvent::exit}) {
    Harness h;
    FakeService f;
    store(h, f.stack(h));
    on_run_event(h.app.value(), event);
    EXPECT_EQ(h.log(), "desktop: stopped the launcher and everything under it\n");
  }
}

TEST(Bootstrap, AFailedStartIsReportedAsStatusThenFailure) {
  Harness h;
  h.splash_listens();
  bootstrap(h.app.value());
  // start is called again only to learn the message; it adds no line, so the one failed line is
  // the bootstrap's.
  const auto message = start(h.app.value()).error();
  EXPECT_EQ(h.log(), "desktop: failed: " + message + "\n");
  // The first pump delivers the queued events; the second shows that no board window follows the
  // failure.
  h.backend->pump();
  const auto events = h.backend->deliveries();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "corvela://status");
  EXPECT_EQ(events[1].event, "corvela://failed");
  EXPECT_EQ(events[1].payload_json, platform::json_text(message));
  h.backend->pump();
  EXPECT_FALSE(h.app->window("board"));
}

// The whole shell on the headless backend: the bootstrap thread is running when
// the user closes the splash; the app ends without waiting for it.
TEST(Shell, ClosingTheSplashDuringTheBootstrapEndsTheApp) {
  // Outlives the test: the bootstrap thread is still waiting when run_shell returns.
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    // Set on the bootstrap thread and read by the test, hence atomic.
    std::atomic<bool> booted = false;
  };
  auto gate = std::make_shared<Gate>();
  auto owned = std::make_unique<platform::testing::TestBackend>();
  auto* backend = owned.get();
  const int status = run_shell({
      .config =
          [] {
            platform::Config config;
            config.windows = {splash_window()};
            return config;
          },
      .backend = std::move(owned),
      .bootstrap =
          [gate, backend](platform::App app) {
            // Asks the main loop to close the splash as the user would, then blocks until the gate
            // opens, so run_shell must return while this thread still waits.
            gate->booted = true;
            (void)app.run_on_main([backend] { backend->close_by_user("splash"); });
            std::unique_lock lock(gate->mutex);
            gate->changed.wait(lock, [&] { return gate->open; });
          },
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(gate->booted);
  EXPECT_TRUE(backend->loop_ended());
  {
    // Releases the waiting thread; the shared_ptr keeps the gate alive for it after the test ends.
    std::lock_guard lock(gate->mutex);
    gate->open = true;
  }
  gate->changed.notify_all();
}

TEST(Shell, ASecondStartBringsTheFirstToTheFrontAndEndsWithoutStartingAnything) {
  auto owned = std::make_unique<platform::testing::TestBackend>();
  auto* backend = owned.get();
  // The backend reports that another instance already runs.
  backend->instance = platform::Instance::another_runs;
  bool booted = false;
  const int status = run_shell({
      .config =
          [] {
            platform::Config config;
            config.windows = {splash_window()};
            return config;
          },
      .backend = std::move(owned),
      .bootstrap = [&booted](platform::App) { booted = true; },
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(backend->asked_to_front());
  EXPECT_FALSE(backend->spec("splash")) << "no splash";
  EXPECT_FALSE(booted) << "no bootstrap, so no service";
}

TEST(ShellDeathTest, AMissingConfigurationEndsTheProcessWith101) {
  // EXPECT_EXIT runs run_shell in a child process and expects exit code 101 with the message on
  // stderr.
  EXPECT_EXIT(run_shell({.config = [] { return std::expected<platform::Config, std::string>(
                                            std::unexpected("the embedded web assets have no splash.html")); },
                         .backend = std::make_unique<platform::testing::TestBackend>(),
                         .bootstrap = [](platform::App) {}}),
              ::testing::ExitedWithCode(101), "the embedded web assets have no splash.html");
}

TEST(ShellDeathTest, AnAppThatCannotBeBuiltEndsTheProcessWith101) {
  auto backend = std::make_unique<platform::testing::TestBackend>();
  // Creating the splash window fails, which ends building the app.
  backend->failing_windows = {"splash"};
  EXPECT_EXIT(run_shell({.config =
                             [] {
                               platform::Config config;
                               config.windows = {splash_window()};
                               return config;
                             },
                         .backend = std::move(backend),
                         .bootstrap = [](platform::App) {}}),
              ::testing::ExitedWithCode(101), "failed to build the corvela app: cannot create the window splash");
}

}  // namespace
}  // namespace corvela
