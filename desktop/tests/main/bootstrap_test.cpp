/*
 * Tests start() against the /bin/sh scripts that FakeService writes into a temporary directory,
 * with a Harness supplying the application, its shared state and a temporary home. Each test
 * builds a Launch, calls start with chosen PATH sources, then checks the returned token or error,
 * the exact lines of desktop.log, the stack stored under stack_mutex and whether the launcher's
 * process group still lives. A started launcher is ended by shutdown, so tests that start one call
 * it before they return. Tests that start twice stop the launcher by hand in between and remove
 * desktop.log, so only the second start's lines are compared.
 */
#include "bootstrap.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "fake_service.hpp"
#include "harness.hpp"
#include "shutdown.hpp"
#include "stack/lock.hpp"

namespace corvela {
namespace {

using testing::FakeService;
using testing::Harness;

// Pairs a harness with the scripted service and points the backend's resources at the service's
// directory, where start looks for the wheel; h is declared first, so it is destroyed after f.
struct Launch {
  Harness h;
  FakeService f;

  Launch() { h.backend->resources = f.resources(); }

  // The login shell reports the scripted bin directory, so python3 resolves to the script there;
  // the inherited path is only the fallback.
  PathSources login_path() const {
    return {.login_shell = [this] { return std::optional(f.login_path()); },
            .inherited = [] { return std::string("/inherited/bin"); }};
  }
  // Reads the stored stack under stack_mutex, the lock the bootstrap stores it under; 0 means no
  // stack was stored.
  std::uint16_t stored_port() const {
    std::lock_guard lock(h.shared().stack_mutex);
    return h.shared().stack ? h.shared().stack->port() : 0;
  }
  // The address the log reports once the API answers, built from the port the port query script
  // prints.
  std::string api_base() const { return "http://127.0.0.1:" + std::to_string(f.api.number); }
};

TEST(Bootstrap, FirstLaunchBuildsTheRuntimeStartsTheServiceAndOpensTheBoard) {
  Launch l;
  auto& h = l.h;
  // The expected token is the one the token query prints, not the first-token the port query
  // printed beside the port.
  const auto token = start(h.app.value(), l.login_path());
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, "board-token") << "the board gets the token read after the API answered";
  // On a first run every step is logged, the install and the environment creation included.
  EXPECT_EQ(h.log(),
            "desktop: reading your shell's PATH\n"
            "desktop: installing corvela — first run only, and it can take a few minutes\n"
            "desktop: creating a Python environment\n"
            "desktop: starting the worker, the api and the mcp server\n"
            "desktop: corvela is up on " + l.api_base() + "\n");
  EXPECT_EQ(l.stored_port(), l.f.api.number);
  // The launcher's environment carries the token from the port query and the PATH from the login
  // shell; launched() waits for launcher.env, which the launcher writes only after its environment
  // is complete.
  EXPECT_TRUE(l.f.launcher_env_has("CORVELA_AUTH_TOKEN=first-token"));
  EXPECT_TRUE(l.f.launcher_env_has("PATH=" + l.f.login_path()));

  ASSERT_TRUE(l.f.launched());
  const pid_t launcher = l.f.launcher_pid();
  // Shutdown is expected to end the whole group the launcher leads, not only its own process.
  shutdown(h.app.value());
  EXPECT_FALSE(testing::group_alive(launcher));
}

TEST(Bootstrap, ALaterLaunchFindsTheRuntimeCurrentAndSaysNothingAboutIt) {
  Launch l;
  auto& h = l.h;
  ASSERT_TRUE(start(h.app.value(), l.login_path()).has_value());
  {
    std::lock_guard lock(h.shared().stack_mutex);
    // Stopped by hand under the lock, so the second start does not meet a live launcher of this
    // process holding the data directory's lock, which ends a start with an error.
    h.shared().stack->stop_launcher();
  }
  std::filesystem::remove(h.log_dir() / "desktop.log");

  ASSERT_TRUE(start(h.app.value(), l.login_path()).has_value());
  EXPECT_EQ(h.log(),
            "desktop: reading your shell's PATH\n"
            "desktop: starting the worker, the api and the mcp server\n"
            "desktop: corvela is up on " + l.api_base() + "\n");
  // The python3 script appends one x to venvs per environment it creates, so a single line shows
  // the environment was not built again.
  EXPECT_EQ(l.f.file("venvs"), "x\n");
  shutdown(h.app.value());
}

TEST(Bootstrap, WithoutALoginPathTheInheritedOneIsUsedAndSaid) {
  Launch l;
  // The login shell yields nothing here, so start must fall back to this value and log that it
  // did.
  const auto inherited = l.f.login_path() + ":/inherited/bin";
  const auto token = start(l.h.app.value(), {.login_shell = [] { return std::optional<std::string>(); },
                                             .inherited = [&] { return inherited; }});
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_TRUE(l.h.log().starts_with(
      "desktop: reading your shell's PATH\n"
      "desktop: could not read your login shell's PATH — using the one the test gave us\n"
      "desktop: installing corvela"))
      << l.h.log();
  EXPECT_TRUE(l.f.launcher_env_has("PATH=" + inherited));
  shutdown(l.h.app.value());
}

// Data and logs that an earlier version kept elsewhere move to the system's
// places before anything is said, and the log says where they went.
TEST(Bootstrap, TheFoldersOfAnEarlierVersionMoveOnceAndTheLogSaysSo) {
  Launch l;
  auto& h = l.h;
  // The backend reports these as the directories used before; start is expected to move them to
  // the places user_dirs names.
  const auto earlier = platform::UserDirs{h.home / "old/data", h.home / "old/logs"};
  h.backend->earlier = earlier;
  testing::write_file(earlier.data / "corvela.db", "tickets");
  testing::write_file(earlier.logs / "desktop.log", "desktop: an earlier line\n");
  // Read before start, so the checks use the destination the app itself reports.
  const auto dirs = h.app->user_dirs().value();

  const auto started = start(h.app.value(), l.login_path());
  ASSERT_TRUE(started.has_value()) << started.error();
  EXPECT_EQ(testing::read_file(dirs.data / "corvela.db"), "tickets");
  EXPECT_FALSE(std::filesystem::exists(h.home / "old/data"));
  // The log begins with the old log's own line, so the old log became the new desktop.log; logs
  // are moved before data, and both before the PATH step.
  EXPECT_TRUE(h.log().starts_with("desktop: an earlier line\n"
                                  "desktop: moved " + earlier.logs.string() + " to " + dirs.logs.string() +
                                  ", where this system keeps it\n"
                                  "desktop: moved " + earlier.data.string() + " to " + dirs.data.string() +
                                  ", where this system keeps it\n"
                                  "desktop: reading your shell's PATH\n"))
      << h.log();
  {
    std::lock_guard lock(h.shared().stack_mutex);
    h.shared().stack->stop_launcher();
  }

  // Once: an earlier folder that shows up again is left where it is.
  testing::write_file(earlier.data / "corvela.db", "another");
  std::filesystem::remove(h.log_dir() / "desktop.log");
  // The second start must leave the reappearing folder alone: the moved database keeps its first
  // content and no move is logged.
  const auto again = start(h.app.value(), l.login_path());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(testing::read_file(dirs.data / "corvela.db"), "tickets");
  EXPECT_TRUE(h.log().starts_with("desktop: reading your shell's PATH\n")) << h.log();
  shutdown(h.app.value());
}

// With the system's own answers about processes. A service whose desktop is
// gone is stopped before anything else; one whose desktop runs (this test
// program stands for that desktop) is left alone and the start fails.
TEST(Bootstrap, AServiceLeftByAnEarlierStartIsStoppedAndOursStarts) {
  Launch l;
  // The data directory, created by layout, in which the lock is taken.
  const auto data = l.f.layout(l.h).data_dir;
  // Its parent exits at once, as a desktop killed outright does; the service
  // leads a session and a group of its own, as a launcher leads its group.
  testing::write_script(l.f.tmp / "orphan", testing::take_launcher_lock(data) + "exec /bin/sleep 600\n");
  testing::write_script(l.f.tmp / "detach", "/usr/bin/setsid '" + (l.f.tmp / "orphan").string() + "' &\n");
  // Waits only for the detach script, which returns as soon as it has put setsid in the
  // background.
  ASSERT_TRUE(process::spawn({.program = (l.f.tmp / "detach").string()}).value().wait().value().success());
  pid_t orphan = 0;
  // Polls until the lock names a holder; both layers of the result must be present, and 0 stands
  // for no holder yet.
  ASSERT_TRUE(testing::eventually([&] {
    const auto holder = stack::lock::holder(data);
    orphan = holder && *holder ? **holder : 0;
    return orphan != 0;
  }));

  // Liveness is sampled before the group is killed, so the check reflects what start did; the kill
  // of the negative pid ends the group even when the test fails.
  const auto token = start(l.h.app.value(), l.login_path());
  const bool left = testing::group_alive(orphan);
  ::kill(-orphan, SIGKILL);
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_FALSE(left);
  // The stop comes first in the log, with the pid read from the lock, before the PATH step.
  EXPECT_TRUE(l.h.log().starts_with("desktop: stopping a corvela service left running by an earlier start (pid " +
                                    std::to_string(orphan) + ")\n"
                                    "desktop: reading your shell's PATH\n"))
      << l.h.log();
  EXPECT_TRUE(l.h.log().ends_with("desktop: corvela is up on " + l.api_base() + "\n")) << l.h.log();
  // After the start the lock records the launcher that start itself began.
  EXPECT_EQ(stack::lock::recorded_launcher(data), l.f.launcher_pid());
  shutdown(l.h.app.value());
}

TEST(Bootstrap, TheServiceOfARunningDesktopIsLeftAloneAndTheStartFails) {
  Launch l;
  const auto data = l.f.layout(l.h).data_dir;
  // This holder is spawned by the test process in its own group, so the error names getpid() as
  // the process that runs the service.
  testing::write_script(l.f.tmp / "serving", testing::take_launcher_lock(data) + "exec /bin/sleep 600\n");
  auto serving = process::spawn({.program = (l.f.tmp / "serving").string(), .new_group = true}).value();
  ASSERT_TRUE(testing::eventually([&] {
    const auto holder = stack::lock::holder(data);
    return holder && *holder == serving.pid();
  }));

  // Liveness is sampled before the group is killed, as in the test above.
  const auto result = start(l.h.app.value(), l.login_path());
  const bool alive = testing::process_alive(serving.pid());
  serving.kill_group(SIGKILL);
  (void)serving.wait();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "cannot start the service: corvela (pid " + std::to_string(::getpid()) +
                                ") already runs it in " + data.string());
  EXPECT_TRUE(alive);
  // The refusal comes before any step is logged, and neither a launcher nor an environment build
  // follows, as the absent launcher.pid and venvs show.
  EXPECT_EQ(l.h.log(), "");
  EXPECT_FALSE(std::filesystem::exists(l.f.tmp / "launcher.pid"));
  EXPECT_FALSE(std::filesystem::exists(l.f.tmp / "venvs"));
}

// Each failing step ends the start with its own message, unchanged; no stack is
// stored, and a launcher that was started is stopped again.
TEST(Bootstrap, AFailingStepEndsTheStartWithItsMessage) {
  // Its number is handed out as the API port in the launcher-exit case, where the expected outcome
  // is the launcher's exit rather than an answer.
  testing::LoopbackPort nothing(false);
  // message is compared whole unless empty, last_line is the last step logged before the failure,
  // and launched says a launcher ran and must be gone afterwards.
  struct Case {
    std::string name;
    std::function<void(FakeService&)> arrange;
    std::string message;  // "" for the wheel's own message
    std::string last_line;
    bool launched;
  } cases[] = {
      {"no wheel",
       [](FakeService& f) {
         // An empty wheel directory ends the start with a message beginning "no .whl in", before
         // the install step is logged.
         std::filesystem::remove_all(f.resources() / "wheel");
         std::filesystem::create_directories(f.resources() / "wheel");
       },
       "", "reading your shell's PATH", false},
      {"port query fails", [](FakeService& f) { f.reply("port", "echo 'ImportError: no corvela' >&2; exit 1"); },
       "ImportError: no corvela", "creating a Python environment", false},
      {"launcher exits before the API answers",
       [&nothing](FakeService& f) {
         // The launcher writes its pid and exits with status 2, which the error reports together
         // with the two log names.
         f.reply("port", "echo " + std::to_string(nothing.number) + "; echo first-token");
         f.launcher("echo $$ > '" + (f.tmp / "launcher.pid").string() + "'\nexit 2\n");
       },
       "the launcher exited (exit status: 2) — see desktop.log and supervisord.log",
       "starting the worker, the api and the mcp server", true},
      {"token query fails while the launcher runs",
       [](FakeService& f) {
         // The token query waits until the launcher has written its environment, so it fails while
         // the launcher runs; the expected message is the two stderr lines as printed.
         f.reply("token", "while [ ! -f '" + (f.tmp / "launcher.env").string() + "' ]; do /bin/sleep 0.05; done\n"
                          "echo Traceback >&2; echo 'OSError: disk' >&2; exit 1");
       },
       "Traceback\nOSError: disk", "starting the worker, the api and the mcp server", true},
  };
  // Each case gets its own Launch, so files and processes of one case do not reach the next.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Launch l;
    c.arrange(l.f);
    const auto result = start(l.h.app.value(), l.login_path());
    ASSERT_FALSE(result.has_value());
    if (c.message.empty())
      EXPECT_TRUE(result.error().starts_with("no .whl in ")) << result.error();
    else
      EXPECT_EQ(result.error(), c.message);
    EXPECT_TRUE(l.h.log().ends_with("desktop: " + c.last_line + "\n")) << l.h.log();
    // No stack is stored on any failure.
    EXPECT_FALSE(l.h.shared().stack);
    if (c.launched) {
      EXPECT_FALSE(testing::group_alive(l.f.launcher_pid()));
    }
  }
}

// A quit while the bootstrap thread is still starting the service ends what it
// has running there and then, since the process ends right after the quit.
TEST(Bootstrap, AQuitWhileTheApiIsAwaitedStopsTheLauncherAtOnce) {
  Launch l;
  testing::LoopbackPort nothing(false);
  // The port printed is one where the API never answers, so start keeps waiting once the launcher
  // runs.
  l.f.reply("port", "echo " + std::to_string(nothing.number) + "; echo first-token");
  std::expected<std::string, std::string> result;
  // start runs on its own thread, as in the bootstrap, so shutdown can be called while it waits.
  std::thread boot([&] { result = start(l.h.app.value(), l.login_path()); });
  ASSERT_TRUE(l.f.launched());
  const pid_t launcher = l.f.launcher_pid();

  // Shutdown must stop the launcher group while start still waits; start is then expected to
  // return an error and store no stack.
  shutdown(l.h.app.value());
  const bool left = testing::group_alive(launcher);
  if (left) ::kill(-launcher, SIGKILL);  // so that the bootstrap thread ends
  boot.join();
  EXPECT_FALSE(left) << "the launcher outlived the quit";
  EXPECT_FALSE(result.has_value());
  EXPECT_FALSE(l.h.shared().stack);
  EXPECT_TRUE(l.h.log().ends_with("desktop: starting the worker, the api and the mcp server\n")) << l.h.log();
}

TEST(Bootstrap, AQuitDuringTheEnvironmentBuildEndsTheBuildAndWhatItStarted) {
  Launch l;
  const auto t = l.f.tmp.path().string();
  // python3 -m venv that hangs, with a child of its own.
  testing::write_script(l.f.tmp / "bin/python3",
                        "if [ \"$1\" = -c ]; then echo '3 12'; exit 0; fi\n"
                        "/bin/sleep 600 &\necho $! > '" + t + "/venv-child'\necho $$ > '" + t + "/venv'\nwait\n");
  std::expected<std::string, std::string> result;
  std::thread boot([&] { result = start(l.h.app.value(), l.login_path()); });
  // The venv file appears once the build script has started its sleeping child.
  ASSERT_TRUE(testing::eventually([&] { return !l.f.file("venv").empty(); }));
  const pid_t venv = std::stoi(l.f.file("venv")), child = std::stoi(l.f.file("venv-child"));

  shutdown(l.h.app.value());
  // The build's leader has exited when shutdown returns; its child, signalled
  // with it, may take a moment longer to go.
  const bool left =
      !testing::eventually([&] { return !testing::process_alive(venv) && !testing::process_alive(child); });
  ::kill(child, SIGKILL);
  ::kill(venv, SIGKILL);
  // Joined only after both processes are gone, so start has returned from the build.
  boot.join();
  EXPECT_FALSE(left) << "the environment build outlived the quit";
  EXPECT_FALSE(result.has_value());
  // No launcher.pid means start did not go on to launch after the build was cut short.
  EXPECT_FALSE(std::filesystem::exists(l.f.tmp / "launcher.pid")) << "no launcher after the quit";
}

TEST(Bootstrap, AfterAQuitTheBootstrapStartsNothingAndReportsNoFailure) {
  Launch l;
  // After the quit, start is expected to fail without building an environment or starting a
  // launcher.
  shutdown(l.h.app.value());
  EXPECT_FALSE(start(l.h.app.value(), l.login_path()).has_value());
  EXPECT_FALSE(std::filesystem::exists(l.f.tmp / "venvs")) << "no environment build after the quit";
  EXPECT_FALSE(std::filesystem::exists(l.f.tmp / "launcher.pid"));

  // The start that the quit cut short is no start-up failure.
  Harness h;
  h.splash_listens();
  shutdown(h.app.value());
  bootstrap(h.app.value());
  // Pumping delivers whatever was queued for the page; nothing may arrive.
  h.backend->pump();
  EXPECT_EQ(h.log(), "");
  EXPECT_TRUE(h.backend->deliveries().empty());
}

}  // namespace
}  // namespace corvela
