/*
 * Tests how a process's parent and executable are looked up, once through the live system and once
 * through a Lineage built from two lambdas. parent_running_this_program(launcher, lineage) is
 * expected to return the launcher's parent only when that parent runs a program of the same file
 * name as this process. In the fakes, this process runs /home/u/build/corvela.
 */
#include "process/lineage.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>

#include "process/process.hpp"

namespace corvela::process {
namespace {

namespace fs = std::filesystem;

TEST(Lineage, TheSystemTellsTheParentAndTheExecutableOfAProcess) {
  const auto system = Lineage::system();
  EXPECT_EQ(system.executable(::getpid()), fs::read_symlink("/proc/self/exe"));
  EXPECT_EQ(system.parent(::getpid()), ::getppid());

  // A long sleep keeps the child alive while it is inspected.
  auto child = spawn({.program = "/bin/sleep", .args = {"600"}}).value();
  EXPECT_EQ(system.parent(child.pid()), ::getpid());
  EXPECT_EQ(system.executable(child.pid()), fs::canonical("/bin/sleep"));
  // Once wait has reaped the child, its pid names no process, so both lookups give nullopt.
  child.kill(SIGKILL);
  (void)child.wait();
  EXPECT_EQ(system.parent(child.pid()), std::nullopt) << "a process that is gone has no parent";
  EXPECT_EQ(system.executable(child.pid()), std::nullopt);
}

TEST(Lineage, AParentCountsWhenItRunsAProgramOfTheSameName) {
  constexpr pid_t launcher = 300, parent = 200;
  struct Case {
    std::string name;
    std::optional<pid_t> parent;
    std::optional<fs::path> executable;  // the parent's
    bool counts;
  } cases[] = {
      {"this program, installed elsewhere", parent, "/opt/corvela/bin/corvela", true},
      {"this very file", parent, "/home/u/build/corvela", true},
      {"another program", parent, "/usr/bin/bash", false},
      {"a parent that cannot be looked at", parent, std::nullopt, false},
      {"init, which took the process in", 1, "/home/u/build/corvela", false},
      {"the process is gone", std::nullopt, "/home/u/build/corvela", false},
  };
  // The fake parent lookup answers only for the launcher pid; the executable lookup answers for
  // this process and for the case's parent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Lineage lineage{
        .parent = [&](pid_t pid) { return pid == launcher ? c.parent : std::nullopt; },
        .executable = [&](pid_t pid) -> std::optional<fs::path> {
          if (pid == ::getpid()) return "/home/u/build/corvela";
          return c.parent && pid == *c.parent ? c.executable : std::nullopt;
        },
    };
    // Expects the parent pid when it counts and nullopt otherwise, so pid 1 does not count even
    // though it runs a file of the matching name.
    EXPECT_EQ(parent_running_this_program(launcher, lineage), c.counts ? c.parent : std::nullopt);
  }
}

}  // namespace
}  // namespace corvela::process
