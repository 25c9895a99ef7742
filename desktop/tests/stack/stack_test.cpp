/*
 * Checks Stack against a fake interpreter: the Fixture writes a shell script named python that
 * sources a replaceable launcher script when called with -m, and otherwise sorts the -c program
 * text into port, runs or token, saves that text, appends a line to a per-kind counter and sources
 * an optional reply script. Each test writes its reply or launcher scripts first and then builds a
 * Stack from the layout, the fake python and the PATH text. FakeClock timings stand in for real
 * waits, so the 10 s token, 90 s API and 45 s stop limits are checked without sleeping.
 * LoopbackPort(true) gives a port with a listener and LoopbackPort(false) one without. Launchers
 * lead their own process group, and tests that leave one running kill that group with a negative
 * pid.
 */
#include "stack/stack.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "stack/lock.hpp"
#include "text/text.hpp"
#include "testsupport.hpp"

namespace corvela::stack {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::TempDir;
using testing::write_script;

// A fake interpreter: "-m corvela.services.launch" sources the launcher
// script, "-c PROGRAM" sources the reply script for the query and counts it.
struct Fixture {
  // Declared first on purpose: layout and python are built from tmp, and members are initialised
  // in declaration order.
  TempDir tmp;
  paths::Layout layout{tmp / "data", tmp / "logs", tmp / "res"};
  fs::path python = tmp / "python";
  // Checked verbatim as the PATH pair in env() and in the launcher's environment.
  std::string path_text = "/corvela/login/bin:/usr/bin:/bin";

  Fixture() {
    fs::create_directories(layout.data_dir);
    fs::create_directories(layout.log_dir);
    const auto t = tmp.path().string();
    // The port program also prints store.local_token(), so *API_PORT* has to match before the
    // catch-all token case; the counter line is appended before the reply is sourced, so a reply
    // can read how many calls came before it.
    write_script(python,
                 "if [ \"$1\" = -m ]; then . '" + t + "/launcher'; exit; fi\n"
                 "case \"$2\" in\n"
                 "  *API_PORT*) kind=port;;\n"
                 "  *list_running_runs*) kind=runs;;\n"
                 "  *) kind=token;;\n"
                 "esac\n"
                 "echo \"$2\" > '" + t + "/program-'$kind\n"
                 "echo x >> '" + t + "/count-'$kind\n"
                 "[ -f '" + t + "/reply-'$kind ] && . '" + t + "/reply-'$kind\n"
                 "exit 0\n");
  }

  // Each call builds a fresh Stack, so a parsed port does not carry over from one call to the
  // next.
  Stack stack() const { return Stack(layout, python, path_text); }
  // The reply is sourced inside the fake interpreter, so it can print, write to stderr or set the
  // exit status.
  void reply(const std::string& kind, const std::string& script) const {
    testing::write_file(tmp / ("reply-" + kind), script);
  }
  void launcher(const std::string& script) const { testing::write_file(tmp / "launcher", script); }
  // One line is appended per invocation of that kind, so the line count is the number of calls.
  int count(const std::string& kind) const {
    return static_cast<int>(text::lines(testing::read_file(tmp / ("count-" + kind))).size());
  }
  std::string file(const std::string& name) const { return testing::read_file(tmp / name); }
};

using Port = testing::LoopbackPort;

// Before any probe the port is the default 8710 and no launcher is recorded.
TEST(Stack, NewSetsTheSixEnvironmentPairsInOrder) {
  Fixture f;
  auto stack = f.stack();
  EXPECT_EQ(stack.env(), (process::EnvPairs{
                             {"CORVELA_PACKAGED", "1"},
                             {"CORVELA_DATA_DIR", f.layout.data_dir.string()},
                             {"CORVELA_DIST_DIR", (f.layout.resources / "dist").string()},
                             {"CORVELA_PROCESS_LOG_DIR", f.layout.log_dir.string()},
                             {"CORVELA_FRPC", (f.layout.resources / "frpc").string()},
                             {"PATH", f.path_text},
                         }));
  EXPECT_EQ(stack.port(), 8710);
  EXPECT_EQ(stack.python(), f.python);
  EXPECT_EQ(stack.launcher_pid(), std::nullopt);
}

// The whole output is trimmed before it is split into lines. For "\ntok-5\n" the trimmed text is
// "tok-5", so that becomes the first line: it is not a port, so the port stays 8710 and the token
// is empty. 70000 overflows the 16-bit port, so it also falls back to 8710.
TEST(Stack, PortAndTokenReadsTheFirstTwoLines) {
  struct Case {
    std::string printed;
    std::uint16_t port;
    std::string token;
  } cases[] = {
      {"8711\n", 8711, ""},
      {"8711\ntok-1\n", 8711, "tok-1"},
      {"  +8720 \r\n  tok-2  \r\nignored\n", 8720, "tok-2"},
      {"70000\ntok-3\n", 8710, "tok-3"},
      {"not a port\ntok-4\n", 8710, "tok-4"},
      {"\ntok-5\n", 8710, ""},  // the whole output is trimmed first
      {"", 8710, ""},
  };
  for (const auto& c : cases) {
    Fixture f;
    testing::write_file(f.tmp / "printed", c.printed);
    f.reply("port", "cat '" + (f.tmp / "printed").string() + "'\n");
    auto stack = f.stack();
    auto token = stack.port_and_token();
    ASSERT_TRUE(token.has_value()) << token.error();
    EXPECT_EQ(*token, c.token) << c.printed;
    EXPECT_EQ(stack.port(), c.port) << c.printed;
  }
  // With no reply script the fake prints nothing and exits 0, which gives an empty token. The
  // program text ends in a blank line because echo adds a newline after the program's own.
  Fixture f;
  EXPECT_EQ(f.stack().port_and_token(), "");
  EXPECT_EQ(f.file("program-port"),
            "from corvela.lib import config\nfrom corvela.lib.devices import store\n"
            "print(config.API_PORT)\nprint(store.local_token())\n\n");
}

// On a non-zero exit the error is the trimmed stderr text and the port keeps its default.
TEST(Stack, PortAndTokenPassesTheProbeErrorOn) {
  Fixture f;
  f.reply("port", "echo 'ImportError: no corvela' >&2; exit 1\n");
  auto stack = f.stack();
  EXPECT_EQ(stack.port_and_token().error(), "ImportError: no corvela");
  EXPECT_EQ(stack.port(), 8710);
}

// Any non-blank output is accepted and trimmed, even "None".
TEST(Stack, LocalTokenReturnsTheFirstNonBlankOutput) {
  Fixture f;
  f.reply("token", "echo None\n");
  FakeClock clock;
  EXPECT_EQ(f.stack().local_token(clock.timing()), "None");
  EXPECT_EQ(f.file("program-token"), "from corvela.lib.devices import store\nprint(store.local_token())\n\n");

  Fixture later;
  // This reply stays silent until count-token holds 3 lines, so the token appears on the third
  // call, which shows that blank answers are polled again.
  later.reply("token", "[ $(wc -l < '" + (later.tmp / "count-token").string() + "') -ge 3 ] && echo ' tok '\n");
  EXPECT_EQ(later.stack().local_token(clock.timing()), "tok");
  EXPECT_EQ(later.count("token"), 3);
}

// Blank answers are retried until 10 s of fake time have passed; the upper bound keeps the overrun
// past that limit under 300 ms.
TEST(Stack, LocalTokenGivesUpAfterTenSeconds) {
  Fixture f;
  f.reply("token", "echo '   '\n");
  FakeClock clock;
  EXPECT_EQ(f.stack().local_token(clock.timing()).error(), "the API started but no local device token was written");
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(10));
  EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(10300));
}

// A failing probe ends polling at once: one call, no sleep, and the error is the stderr lines
// joined with newlines.
TEST(Stack, LocalTokenStopsAtTheFirstError) {
  Fixture f;
  f.reply("token", "echo 'Traceback' >&2; echo \"ModuleNotFoundError: No module named 'corvela'\" >&2; exit 1\n");
  FakeClock clock;
  EXPECT_EQ(f.stack().local_token(clock.timing()).error(),
            "Traceback\nModuleNotFoundError: No module named 'corvela'");
  EXPECT_EQ(f.count("token"), 1);
  EXPECT_EQ(clock.sleeps(), 0);
}

// Blank, negative, non-numeric or over-64-bit output counts as 0, and so does a non-zero exit even
// after printing a number.
TEST(Stack, RunningRunsIsZeroUnlessTheServiceSaysOtherwise) {
  struct Case {
    std::string reply;
    std::uint64_t count;
  } cases[] = {
      {"echo 3", 3}, {"echo ' +12 '", 12}, {"true", 0}, {"echo -1", 0},
      {"echo x", 0}, {"echo 3; exit 1", 0}, {"echo 99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.reply("runs", c.reply + "\n");
    EXPECT_EQ(f.stack().running_runs(), c.count) << c.reply;
  }
  Fixture f;
  f.stack().running_runs();
  EXPECT_EQ(f.file("program-runs"), "from corvela.lib.runs import store\nprint(len(store.list_running_runs()))\n\n");
}

// The launcher records its arguments, environment, working directory and stdin target, writes to
// both output streams, marks itself ready and then execs sleep so that its pid stays alive.
TEST(Stack, StartLauncherSetsUpItsEnvironmentLogAndGroup) {
  Fixture f;
  const auto t = f.tmp.path().string();
  f.launcher("echo \"$*\" > '" + t + "/args'\nenv > '" + t + "/env'\npwd > '" + t + "/cwd'\n"
             "readlink /proc/self/fd/0 > '" + t + "/stdin'\n"
             "echo 'launcher out'\necho 'launcher err' >&2\n: > '" + t + "/ready'\nexec /bin/sleep 600\n");
  // Existing log text must survive, which shows that launcher output is appended to desktop.log.
  testing::write_file(f.layout.log_dir / "desktop.log", "desktop: reading your shell's PATH\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "secret-token").has_value());
  const pid_t pid = *stack.launcher_pid();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(f.tmp / "ready"); }));

  // The launcher leads its own process group.
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(f.file("args"), "-m corvela.services.launch\n");
  EXPECT_EQ(f.file("cwd"), f.layout.data_dir.string() + "\n");
  EXPECT_EQ(f.file("stdin"), "/dev/null\n");
  EXPECT_EQ(testing::read_file(f.layout.log_dir / "desktop.log"),
            "desktop: reading your shell's PATH\nlauncher out\nlauncher err\n");
  EXPECT_EQ(testing::mode(f.layout.log_dir / "desktop.log"), 0600);
  const auto env = f.file("env");
  for (const auto& [name, value] : stack.env())
    EXPECT_NE(env.find("\n" + name + "=" + value + "\n"), std::string::npos) << name;
  // The token is passed only through the environment, in addition to the six env() pairs.
  EXPECT_NE(env.find("\nCORVELA_AUTH_TOKEN=secret-token\n"), std::string::npos);
  stack.stop_launcher();
}

// An empty token leaves CORVELA_AUTH_TOKEN out entirely instead of setting it empty.
TEST(Stack, AnEmptyTokenSetsNoTokenVariable) {
  Fixture f;
  f.launcher("env > '" + (f.tmp / "env").string() + "'\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  // The launcher runs asynchronously, so the test waits until its env file has content.
  ASSERT_TRUE(testing::eventually([&] { return stack.launcher_pid() && f.file("env").size() > 0; }));
  stack.stop_launcher();
  EXPECT_EQ(f.file("env").find("CORVELA_AUTH_TOKEN="), std::string::npos);
}

// A start that fails, whether on opening the log or on spawning, leaves any launcher already
// recorded in place.
TEST(Stack, StartLauncherFailuresLeaveTheRecordedLauncher) {
  Fixture f;
  f.launcher("exec /bin/sleep 600\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  const auto first = stack.launcher_pid();

  auto no_logs = f.layout;
  no_logs.log_dir = f.tmp / "no-such-dir";
  EXPECT_EQ(stack.start_launcher(no_logs, "").error(),
            "could not open the app log: No such file or directory (os error 2)");
  Stack missing(f.layout, f.tmp / "no-python", f.path_text);
  EXPECT_EQ(missing.start_launcher(f.layout, "").error(), "launcher: No such file or directory (os error 2)");
  EXPECT_EQ(missing.launcher_pid(), std::nullopt);
  EXPECT_EQ(stack.launcher_pid(), first);
  stack.stop_launcher();
}

// A second start replaces the recorded pid without signalling the first launcher, so stop_launcher
// reaches only the newer one and the test kills the first group itself.
TEST(Stack, StartingASecondLauncherOnlyReleasesTheFirst) {
  Fixture f;
  f.launcher("exec /bin/sleep 600\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  const pid_t first = *stack.launcher_pid();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  EXPECT_NE(*stack.launcher_pid(), first);
  EXPECT_TRUE(testing::process_alive(first));
  stack.stop_launcher();
  EXPECT_TRUE(testing::process_alive(first));
  ::kill(-first, SIGKILL);
}

// With no launcher started, any listener on the port is accepted on the first check, with zero
// sleeps.
TEST(Stack, WaitForApiAcceptsAnyListener) {
  Fixture f;
  Port port(true);
  f.reply("port", "echo " + std::to_string(port.number) + "\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.port_and_token().has_value());
  EXPECT_EQ(stack.port(), port.number);
  FakeClock clock;
  EXPECT_TRUE(stack.wait_for_api(clock.timing()).has_value());
  EXPECT_EQ(clock.sleeps(), 0);
}

// Our launcher holds the data directory once it wrote itself into the lock;
// from then on the API that answers is its own.
TEST(Stack, WaitForApiAcceptsTheApiOnceOurLauncherHoldsTheDataDirectory) {
  Fixture f;
  Port port(true);
  f.reply("port", "echo " + std::to_string(port.number) + "\n");
  // take_launcher_lock writes the launcher's own pid into the lock before it sleeps.
  f.launcher(testing::take_launcher_lock(f.layout.data_dir) + "exec /bin/sleep 600\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.port_and_token().has_value());
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  const pid_t launcher = *stack.launcher_pid();
  // The test waits until the lock names our launcher, because only then does an answering API
  // count as ours.
  ASSERT_TRUE(testing::eventually([&] { return lock::recorded_launcher(f.layout.data_dir) == launcher; }));
  FakeClock clock;
  EXPECT_TRUE(stack.wait_for_api(clock.timing()).has_value());
  EXPECT_EQ(clock.sleeps(), 0);
  stack.stop_launcher();
}

// A service that holds the data directory answers on the port while the
// launcher we started finds the directory taken and exits: that API is not ours.
TEST(Stack, WaitForApiTakesNoOtherLaunchersApiForOurs) {
  // The lock names pid 4242, so an API that answers is not ours and wait_for_api keeps waiting
  // until our launcher exits.
  Fixture f;
  Port port(true);
  f.reply("port", "echo " + std::to_string(port.number) + "\n");
  f.launcher("exec /bin/sleep 600\n");
  testing::write_file(lock::file(f.layout.data_dir), "4242\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.port_and_token().has_value());
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  // Our launcher ends only after the other API answered the first time.
  FakeClock clock;
  auto timing = clock.timing();
  // The wrapper keeps the fake clock's own sleep, so time still advances after it signals the
  // launcher on the first sleep.
  timing.sleep = [&, sleep = timing.sleep](std::chrono::milliseconds span) {
    if (clock.sleeps() == 0) ::kill(*stack.launcher_pid(), SIGTERM);
    sleep(span);
  };
  EXPECT_EQ(stack.wait_for_api(timing).error(),
            "the launcher exited (signal: 15 (SIGTERM)) — see desktop.log and supervisord.log");
}

// No listener and no launcher: the wait gives up after 90 s of fake time, with less than 300 ms of
// overrun.
TEST(Stack, WaitForApiGivesUpAfterNinetySeconds) {
  Fixture f;
  Port port(false);
  f.reply("port", "echo " + std::to_string(port.number) + "\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.port_and_token().has_value());
  FakeClock clock;
  EXPECT_EQ(stack.wait_for_api(clock.timing()).error(),
            "nothing answered on 127.0.0.1:" + std::to_string(port.number) + " — see supervisord.log");
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(90));
  EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(90300));
}

// Both a plain exit status and a termination by signal are named in the error.
TEST(Stack, WaitForApiStopsWhenTheLauncherExits) {
  struct Case {
    std::string launcher;
    std::string status;
  } cases[] = {
      {"exit 2\n", "exit status: 2"},
      {"kill -KILL $$\n", "signal: 9 (SIGKILL)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    Port port(false);
    f.reply("port", "echo " + std::to_string(port.number) + "\n");
    f.launcher(c.launcher);
    auto stack = f.stack();
    ASSERT_TRUE(stack.port_and_token().has_value());
    ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
    // Once the launcher has ended (seen without reaping it), the very first
    // pass reports it.
    ASSERT_TRUE(testing::eventually([&] {
      siginfo_t info{};
      // WNOWAIT leaves the exited launcher unreaped, so wait_for_api can still collect its status;
      // a non-zero si_pid means it has ended.
      return ::waitid(P_PID, static_cast<id_t>(*stack.launcher_pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid != 0;
    }));
    FakeClock clock;
    EXPECT_EQ(stack.wait_for_api(clock.timing()).error(),
              "the launcher exited (" + c.status + ") — see desktop.log and supervisord.log");
    EXPECT_EQ(clock.sleeps(), 0);
  }
}

// The trap writes the term file, which shows that the launcher got SIGTERM and stopped by itself.
TEST(Stack, StopLauncherEndsAWillingLauncherAtOnce) {
  Fixture f;
  const auto t = f.tmp.path().string();
  // Ready once the child runs sleep itself: a signal that reaches the forked
  // shell before its exec would be lost with the shell's trap.
  f.launcher("trap 'echo stopped > \"" + t + "/term\"; exit 0' TERM\n/bin/sleep 600 &\n"
             "until read name < /proc/$!/comm && [ \"$name\" = sleep ]; do :; done\n: > '" + t + "/ready'\nwait\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  const pid_t group = *stack.launcher_pid();
  ASSERT_TRUE(testing::eventually([&] { return fs::exists(f.tmp / "ready"); }));
  // Real time here: the point is that the stop ends with the launcher, long
  // before the 45 s that would end in SIGKILL.
  const auto started = std::chrono::steady_clock::now();
  stack.stop_launcher();
  // 30 s of real time is well below the 45 s after which the stop would use SIGKILL.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_EQ(f.file("term"), "stopped\n");
  EXPECT_EQ(stack.launcher_pid(), std::nullopt);
  EXPECT_TRUE(testing::eventually([&] { return !testing::group_alive(group); }));

  // A second stop has nothing to stop.
  FakeClock again;
  // With no launcher recorded, the stop does not sleep at all.
  stack.stop_launcher(again.timing());
  EXPECT_EQ(again.sleeps(), 0);
}

// The launcher ignores SIGTERM, so after 45 s of fake time the whole group is killed, including
// its background sleep.
TEST(Stack, StopLauncherKillsTheWholeGroupOfALauncherThatIgnoresSigterm) {
  Fixture f;
  const auto t = f.tmp.path().string();
  f.launcher("trap '' TERM\n/bin/sleep 600 &\necho $! > '" + t + "/child'\nwait\n");
  auto stack = f.stack();
  ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
  const pid_t group = *stack.launcher_pid();
  ASSERT_TRUE(testing::eventually([&] { return !f.file("child").empty(); }));
  const pid_t child = std::stoi(f.file("child"));
  FakeClock clock;
  stack.stop_launcher(clock.timing());
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(45));
  EXPECT_FALSE(testing::process_alive(group));
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(child); }));
  EXPECT_FALSE(testing::group_alive(group));
}

// Destroying a Stack does not stop its launcher; the test kills the group itself.
TEST(Stack, ReleasingAStackLeavesTheLauncherRunning) {
  Fixture f;
  f.launcher("exec /bin/sleep 600\n");
  pid_t pid;
  {
    auto stack = f.stack();
    ASSERT_TRUE(stack.start_launcher(f.layout, "").has_value());
    pid = *stack.launcher_pid();
  }
  EXPECT_TRUE(testing::process_alive(pid));
  ::kill(-pid, SIGKILL);
}

}  // namespace
}  // namespace corvela::stack
