/*
 * Tests starting child processes: arguments, environment, working directory, PATH lookup, start
 * errors, stream capture, inherited descriptors, exit statuses and process groups. It also tests
 * the ChildGroups registry that stops every recorded group. Most cases write a small /bin/sh
 * script into a TempDir and either run it through output() via run_ok or spawn it and wait. The
 * ChildGroups tests drive stop_all with a FakeClock, so the 45 s grace period costs no real time
 * while the real children still run.
 */
#include "process/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace corvela::process {
namespace {

using testing::TempDir;
using testing::write_script;

// A failed start marks the test failed without ending it. The returned Output then has
// ExitStatus(-1) and empty streams, so the later checks fail instead of crashing.
Output run_ok(Command command) {
  auto result = output(std::move(command));
  EXPECT_TRUE(result.has_value()) << result.error().message();
  return result.value_or(Output{ExitStatus(-1), "", ""});
}

TEST(Process, PassesArgumentsVerbatimAndKeepsStreamsApart) {
  TempDir dir;
  write_script(dir / "echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\necho oops >&2\nexit 3\n");
  // Arguments that a shell would split, expand or execute must arrive as they are, and an empty
  // string stays an argument, giving the final [].
  auto result = run_ok({.program = (dir / "echo-args").string(),
                        .args = {"two words", "$HOME", "'quoted'", "; rm -rf /", ""}});
  EXPECT_EQ(result.out, "[two words][$HOME]['quoted'][; rm -rf /][]");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.status.code(), 3);
  EXPECT_FALSE(result.status.success());
}

TEST(Process, StandardInputIsTheNullDevice) {
  TempDir dir;
  write_script(dir / "stdin", "readlink /proc/self/fd/0\ncat\n");
  // cat reads standard input to its end, so the script finishes only because that input is
  // /dev/null.
  EXPECT_EQ(run_ok({.program = (dir / "stdin").string()}).out, "/dev/null\n");
}

TEST(Process, EnvironmentIsOursWithOverridesAppliedInOrder) {
  TempDir dir;
  write_script(dir / "env", "printf '%s|%s|%s' \"$CORVELA_A\" \"$CORVELA_B\" \"$HOME\"\n");
  const char* home = std::getenv("HOME");
  // CORVELA_A is given twice and the later value wins; HOME is not overridden, so the child sees
  // the parent's.
  auto result = run_ok({.program = (dir / "env").string(),
                        .env = {{"CORVELA_A", "first"}, {"CORVELA_B", "b"}, {"CORVELA_A", "second"}}});
  EXPECT_EQ(result.out, std::string("second|b|") + (home ? home : ""));
  // The overrides reach only the child, not this process's environment.
  EXPECT_EQ(std::getenv("CORVELA_A"), nullptr);
}

TEST(Process, RunsInTheGivenDirectory) {
  TempDir dir;
  write_script(dir / "pwd", "pwd\n");
  EXPECT_EQ(run_ok({.program = (dir / "pwd").string(), .cwd = dir.path()}).out, dir.path().string() + "\n");
}

TEST(Process, BareNamesAreLookedUpOnTheChildsPath) {
  TempDir dir;
  write_script(dir / "bin/corvela-tool", "echo found\n");
  // The lookup uses the PATH given to the child, not the test's own; the /nowhere entry yields
  // nothing and the search goes on.
  auto result = run_ok({.program = "corvela-tool", .env = {{"PATH", "/nowhere:" + (dir / "bin").string()}}});
  EXPECT_EQ(result.out, "found\n");
}

TEST(Process, StartFailuresCarryTheSystemError) {
  TempDir dir;
  testing::write_file(dir / "not-executable", "#!/bin/sh\n");
  struct Case {
    std::string program;
    std::errc error;
  } cases[] = {
      {(dir / "missing").string(), std::errc::no_such_file_or_directory},
      {(dir / "not-executable").string(), std::errc::permission_denied},
      {"", std::errc::no_such_file_or_directory},
      {"corvela-no-such-program", std::errc::no_such_file_or_directory},
  };
  // An empty program and a bare name found nowhere both report no such file; a file without
  // execute bits reports permission denied.
  for (const auto& c : cases) {
    auto child = spawn({.program = c.program});
    ASSERT_FALSE(child.has_value()) << c.program;
    EXPECT_EQ(child.error(), std::make_error_code(c.error)) << c.program;
  }
  // A missing working directory fails the start with no such file, even for a file that also lacks
  // execute bits.
  auto moved = spawn({.program = (dir / "not-executable").string(), .cwd = dir / "no-such-dir"});
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

TEST(Process, AChattyChildCannotDeadlockTheReader) {
  TempDir dir;
  // Far more than a pipe holds, on both streams, alternating.
  const std::string line = "a line long enough to fill a pipe after a few hundred of them .........";
  // 2000 lines on each stream is far beyond what a pipe buffers; reading one stream to its end
  // before the other would leave the child blocked writing to the other.
  write_script(dir / "chatty", "i=0\nwhile [ $i -lt 2000 ]; do\n  echo '" + line + "'\n  echo '" + line +
                                   "' >&2\n  i=$((i+1))\ndone\n");
  auto result = run_ok({.program = (dir / "chatty").string()});
  // echo adds a newline to each line, hence line.size() + 1.
  EXPECT_EQ(result.out.size(), 2000 * (line.size() + 1));
  EXPECT_EQ(result.err.size(), 2000 * (line.size() + 1));
  EXPECT_TRUE(result.status.success());
}

TEST(Process, OnlyTheStandardStreamsAreInherited) {
  TempDir dir;
  // Opened without close-on-exec, as another thread of the shell might.
  const int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  // $$ is the script's own shell, so this lists the descriptors the child actually holds.
  write_script(dir / "fds", "ls /proc/$$/fd\n");
  auto result = run_ok({.program = (dir / "fds").string()});
  ::close(stray);
  EXPECT_EQ(result.out.find(std::to_string(stray) + "\n"), std::string::npos) << result.out;
}

TEST(Process, WritesToAGivenDescriptor) {
  TempDir dir;
  const auto log = dir / "log";
  testing::write_file(log, "before\n");
  // O_APPEND keeps the earlier content; the child still writes through this descriptor although it
  // carries O_CLOEXEC.
  UniqueFd fd(::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  write_script(dir / "talk", "echo out\necho err >&2\n");
  auto child = spawn({.program = (dir / "talk").string(), .out = Stdio::to(fd.get()), .err = Stdio::to(fd.get())});
  ASSERT_TRUE(child.has_value());
  ASSERT_TRUE(child->wait().has_value());
  // Both streams go to the one descriptor, so their lines appear in the order the script wrote
  // them.
  EXPECT_EQ(testing::read_file(log), "before\nout\nerr\n");
}

TEST(Process, TryWaitReportsRunningThenTheKeptStatus) {
  TempDir dir;
  // Reading the FIFO blocks the script until the test writes to it, so the first try_wait must
  // find it still running.
  write_script(dir / "wait", "read line < \"$1\"\nexit 4\n");
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto child = spawn({.program = (dir / "wait").string(), .args = {fifo.string()}});
  ASSERT_TRUE(child.has_value());
  // try_wait yields an error, an empty status (still running) or a status; here the outer value is
  // present and the inner one is empty.
  auto running = child->try_wait();
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(running->has_value());
  testing::write_file(fifo, "go\n");
  ASSERT_TRUE(testing::eventually([&] {
    auto status = child->try_wait();
    return status && *status;
  }));
  // Once collected, the status is kept: a further try_wait and a wait both report exit code 4
  // again.
  EXPECT_EQ((*child->try_wait())->code(), 4);
  EXPECT_EQ(child->wait()->code(), 4);
}

TEST(Process, NewGroupIsLedByTheChildAndSignalledAsAWhole) {
  TempDir dir;
  const auto pids = dir / "pids";
  write_script(dir / "group", "sleep 60 &\necho $! > \"$1\"\nwait\n");
  auto child = spawn({.program = (dir / "group").string(), .args = {pids.string()}, .new_group = true});
  ASSERT_TRUE(child.has_value());
  // new_group makes the child the leader of a group numbered with its own pid, and its background
  // sleep is in that group too.
  EXPECT_EQ(::getpgid(child->pid()), child->pid());
  ASSERT_TRUE(testing::eventually([&] { return !testing::read_file(pids).empty(); }));
  const pid_t grandchild = std::stoi(testing::read_file(pids));
  EXPECT_EQ(::getpgid(grandchild), child->pid());
  // Signalling the group ends the sleep as well; the leader's status then describes SIGKILL.
  child->kill_group(SIGKILL);
  EXPECT_EQ(child->wait()->describe(), "signal: 9 (SIGKILL)");
  EXPECT_TRUE(testing::eventually([&] { return !testing::group_alive(child->pid()); }));
}

// A script that leads its group and starts a grandchild in it; both record
// their process ids, so the test can tell that the whole group ended.
struct Tree {
  TempDir dir;
  std::expected<Child, std::error_code> child;

  // child is declared after dir, so the directory exists before start writes the script into it.
  Tree(ChildGroups& groups, const std::string& trap) : child(start(dir, groups, trap)) {}
  static std::expected<Child, std::error_code> start(const TempDir& dir, ChildGroups& groups,
                                                     const std::string& trap) {
    // trap goes first, and "trap '' TERM\n" makes the leader ignore SIGTERM. The leader writes its
    // pid only after the grandchild's, so started() implies that both files are written.
    write_script(dir / "tree", trap + "sleep 600 &\necho $! > \"$1/grandchild\"\necho $$ > \"$1/leader\"\nwait\n");
    return spawn({.program = (dir / "tree").string(), .args = {dir.path().string()}, .groups = &groups});
  }
  bool started() const {
    return testing::eventually([&] { return !testing::read_file(dir / "leader").empty(); });
  }
  pid_t grandchild() const { return std::stoi(testing::read_file(dir / "grandchild")); }
};

// A long grace period, so that reaching it shows SIGKILL was needed; the FakeClock makes it cost
// no real time.
constexpr StopPolicy policy{.grace = std::chrono::seconds(45), .interval = std::chrono::milliseconds(100)};

TEST(ChildGroups, StopAllEndsEveryRecordedGroupWhileItsStarterStillCollectsTheStatus) {
  ChildGroups groups;
  Tree willing(groups, "");
  Tree stubborn(groups, "trap '' TERM\n");
  ASSERT_TRUE(willing.child && stubborn.child);
  ASSERT_TRUE(willing.started() && stubborn.started());
  EXPECT_EQ(::getpgid(willing.child->pid()), willing.child->pid()) << "a recorded child leads its own group";

  testing::FakeClock clock;
  // The results show that each group gets SIGTERM first, and that a group still alive after the
  // grace period gets SIGKILL.
  groups.stop_all(policy, clock.timing());
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(45)) << "the group that ignores SIGTERM gets its grace period";
  EXPECT_FALSE(testing::process_alive(willing.child->pid()));
  EXPECT_FALSE(testing::process_alive(stubborn.child->pid()));
  EXPECT_TRUE(testing::eventually([&] {
    return !testing::process_alive(willing.grandchild()) && !testing::process_alive(stubborn.grandchild());
  }));
  // Observed, not reaped: the thread that started them still gets their status.
  EXPECT_EQ(willing.child->wait()->describe(), "signal: 15 (SIGTERM)");
  EXPECT_EQ(stubborn.child->wait()->describe(), "signal: 9 (SIGKILL)");
}

TEST(ChildGroups, AfterStopAllNothingCanBeStartedThroughThem) {
  ChildGroups groups;
  testing::FakeClock clock;
  // With nothing recorded, stop_all never sleeps. Afterwards a spawn through the same groups fails
  // with operation_canceled, and the script never runs.
  groups.stop_all(policy, clock.timing());
  EXPECT_EQ(clock.sleeps(), 0) << "nothing was running";
  Tree late(groups, "");
  ASSERT_FALSE(late.child.has_value());
  EXPECT_EQ(late.child.error(), std::errc::operation_canceled);
  EXPECT_TRUE(testing::read_file(late.dir / "leader").empty());
}

TEST(ChildGroups, AChildCollectedBeforeTheStopIsLeftAlone) {
  ChildGroups groups;
  TempDir dir;
  write_script(dir / "quick", "exit 0\n");
  auto quick = spawn({.program = (dir / "quick").string(), .groups = &groups});
  ASSERT_TRUE(quick.has_value());
  // Waiting collects the quick child, so stop_all has nothing to signal and no reason to sleep.
  EXPECT_TRUE(quick->wait()->success());
  testing::FakeClock clock;
  groups.stop_all(policy, clock.timing());
  EXPECT_EQ(clock.sleeps(), 0);
}

// raw values are wait statuses: the exit code sits in bits 8 and up, so 2 << 8 is exit 2. A signal
// number sits in the low bits, and 0x80 marks a core dump.
TEST(ExitStatus, DescribesExitsAndSignals) {
  struct Case {
    int raw;
    const char* text;
  } cases[] = {
      {0, "exit status: 0"},
      {2 << 8, "exit status: 2"},
      {SIGKILL, "signal: 9 (SIGKILL)"},
      {SIGTERM, "signal: 15 (SIGTERM)"},
      {SIGSEGV | 0x80, "signal: 11 (SIGSEGV) (core dumped)"},
      {SIGRTMIN + 1, nullptr},
  };
  for (const auto& c : cases) {
    ExitStatus status(c.raw);
    if (c.text) {
      EXPECT_EQ(status.describe(), c.text);
    } else {
      // A signal without a name in this table is shown by its number alone.
      EXPECT_EQ(status.describe(), "signal: " + std::to_string(SIGRTMIN + 1));
    }
  }
  EXPECT_TRUE(ExitStatus(0).success());
  EXPECT_FALSE(ExitStatus(SIGKILL).success());
}

TEST(ExitStatus, ReportsARealKill) {
  TempDir dir;
  // The shell signals itself, so the status comes from a real kill rather than a constructed
  // value.
  write_script(dir / "die", "kill -TERM $$\n");
  EXPECT_EQ(run_ok({.program = (dir / "die").string()}).status.describe(), "signal: 15 (SIGTERM)");
}

}  // namespace
}  // namespace corvela::process
