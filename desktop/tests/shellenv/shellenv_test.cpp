/*
 * Tests login_path, which runs a user's shell as an interactive login shell and takes the PATH
 * from what it prints between two marker strings. It also tests which, which searches a PATH
 * string for an executable file. The fake shells record their arguments and then run the given
 * script themselves with a fixed PATH, so a correct run yields /opt/login/bin:/usr/bin:/bin.
 * Timing is real where children must finish, and a FakeClock is used where a test measures the
 * timeout.
 */
#include "shellenv/shellenv.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "testsupport.hpp"

namespace corvela::shellenv {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;
using testing::TempDir;
using testing::write_script;

// A login shell that runs the script it is given with a PATH of its own,
// after `before` and followed by `after`.
std::string fake_shell(TempDir& dir, std::string_view before, std::string_view after = "") {
  const auto shell = dir / "shell";
  // The shell writes its argument count and first two arguments to args and sets its own PATH. It
  // then runs the second argument through /bin/sh -c, so the printf script sees that PATH; after
  // runs last.
  write_script(shell, std::string(before) + "\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" > \"" + (dir / "args").string() +
                          "\"\nPATH='/opt/login/bin:/usr/bin:/bin'\n/bin/sh -c \"$2\"\n" + std::string(after) + "\n");
  return shell.string();
}

TEST(LoginPath, RunsTheShellAsALoginShellWithThePrintfScript) {
  TempDir dir;
  auto shell = fake_shell(dir, "");
  EXPECT_EQ(login_path(shell, process::Timing::system()), "/opt/login/bin:/usr/bin:/bin");
  // login_path passes exactly two arguments: the combined -ilc flags and a printf script that
  // wraps $PATH in the markers.
  EXPECT_EQ(testing::read_file(dir / "args"),
            "2\n-ilc\nprintf '__corvela_path_begin__%s__corvela_path_end__' \"$PATH\"\n");
}

TEST(LoginPath, IgnoresWhatStartUpFilesPrintAroundTheMarkers) {
  TempDir dir;
  // More than a pipe holds, so the shell only finishes when someone reads.
  auto banner = "i=0; while [ $i -lt 3000 ]; do echo 'Welcome back! Last login: yesterday.......'; i=$((i+1)); done\n"
                "echo 'a warning' >&2";
  // The after line prints markers again once the real ones are out; only the first pair counts.
  auto shell = fake_shell(dir, banner, "echo; echo 'bye __corvela_path_begin__ x __corvela_path_end__'");
  EXPECT_EQ(login_path(shell, process::Timing::system()), "/opt/login/bin:/usr/bin:/bin");
}

TEST(LoginPath, TakesTheMarkersEvenAfterAFailingExit) {
  TempDir dir;
  // exit 7 comes after the markers were printed, and the failing status does not discard them.
  EXPECT_EQ(login_path(fake_shell(dir, "", "exit 7"), process::Timing::system()), "/opt/login/bin:/usr/bin:/bin");
}

// The text between the first begin marker and the first end marker after it is trimmed of
// whitespace. A missing marker gives nullopt, as do whitespace alone and the case with the 0xFF
// byte.
TEST(LoginPath, ReadsOnlyBetweenTheFirstMarkers) {
  struct Case {
    std::string printed;
    std::optional<std::string> path;
  } cases[] = {
      {"x__corvela_path_begin__  /a:/b \n__corvela_path_end__y", "/a:/b"},
      {"__corvela_path_begin__/a__corvela_path_end__/b__corvela_path_end__", "/a"},
      {"__corvela_path_begin__/a__corvela_path_begin__/b__corvela_path_end__", "/a__corvela_path_begin__/b"},
      {"__corvela_path_begin__/a", std::nullopt},
      {"/a__corvela_path_end__", std::nullopt},
      {"__corvela_path_begin__ \t __corvela_path_end__", std::nullopt},
      {"__corvela_path_begin__/a\xFF__corvela_path_end__", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing::write_file(dir / "printed", c.printed);
    // This shell ignores its arguments and prints the file unchanged.
    write_script(dir / "shell", "cat '" + (dir / "printed").string() + "'\n");
    EXPECT_EQ(login_path((dir / "shell").string(), process::Timing::system()), c.path) << c.printed;
  }
}

TEST(LoginPath, KillsAShellThatHangsAfterEightSeconds) {
  TempDir dir;
  // exec keeps the pid, so the recorded pid is the process that must be killed.
  write_script(dir / "shell", "echo $$ > '" + (dir / "pid").string() + "'\nexec sleep 600\n");
  FakeClock clock;
  EXPECT_EQ(login_path((dir / "shell").string(), clock.timing()), std::nullopt);
  // The timeout is measured in clock time, and elapsed must land in [8 s, 8.1 s).
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(8));
  EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(8100));
  ASSERT_TRUE(testing::eventually([&] { return !testing::read_file(dir / "pid").empty(); }));
  const pid_t pid = std::stoi(testing::read_file(dir / "pid"));
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(pid); }));
}

TEST(LoginPath, DoesNotWaitForBackgroundProcessesHoldingTheOutput) {
  TempDir dir;
  // The background sleep inherits the shell's output, so waiting for end of file would take 600 s;
  // login_path is expected to return once the shell itself has finished.
  auto shell = fake_shell(dir, "sleep 600 &\necho $! > '" + (dir / "pid").string() + "'");
  EXPECT_EQ(login_path(shell, process::Timing::system()), "/opt/login/bin:/usr/bin:/bin");
  const pid_t pid = std::stoi(testing::read_file(dir / "pid"));
  EXPECT_TRUE(testing::process_alive(pid));
  ::kill(pid, SIGKILL);
}

TEST(LoginPath, ShellsThatCannotStartGiveNothing) {
  TempDir dir;
  FakeClock clock;
  // Neither an empty name nor a missing file can start, so nothing is waited for and the clock
  // never sleeps.
  EXPECT_EQ(login_path("", clock.timing()), std::nullopt);
  EXPECT_EQ(login_path((dir / "no-such-shell").string(), clock.timing()), std::nullopt);
  EXPECT_EQ(clock.sleeps(), 0);
}

TEST(Which, FindsTheFirstExecutableRegularFile) {
  TempDir dir;
  fs::create_directories(dir / "a/tool");              // a directory named like the program
  testing::write_file(dir / "b/tool", "not executable");
  write_script(dir / "c/tool", "");
  write_script(dir / "d/tool", "");
  fs::create_directories(dir / "e");
  fs::create_symlink(dir / "d/tool", dir / "e/tool");   // links are followed
  fs::create_directories(dir / "f");
  fs::create_symlink(dir / "missing", dir / "f/tool");  // a dangling link is no match
  const auto p = [&](const char* name) { return (dir / name).string(); };

  // a holds a directory and b a file without execute bits, so c is the first match even though d
  // also qualifies.
  EXPECT_EQ(which("tool", p("a") + ":" + p("b") + ":" + p("c") + ":" + p("d")), dir / "c/tool");
  // f's link dangles; e's link to d/tool is returned as the link's own path, not its target.
  EXPECT_EQ(which("tool", p("f") + ":" + p("e")), dir / "e/tool");
  EXPECT_EQ(which("tool", p("a") + ":" + p("b") + ":" + p("f")), std::nullopt);
  EXPECT_EQ(which("tool", ""), std::nullopt);
}

TEST(Which, SkipsEmptyEntries) {
  // An empty entry would otherwise mean the working directory.
  TempDir dir;
  write_script(dir / "sh", "");
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  // The empty entries are skipped even though sh exists in the working directory, whereas an
  // explicit "." is kept as written, giving ./sh.
  EXPECT_EQ(which("sh", "::/bin:"), fs::path("/bin/sh"));
  EXPECT_EQ(which("sh", "::"), std::nullopt);
  EXPECT_EQ(which("sh", ".:/bin"), fs::path("./sh"));
  fs::current_path(previous);
}

}  // namespace
}  // namespace corvela::shellenv
