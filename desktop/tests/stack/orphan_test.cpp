#include "stack/orphan.hpp"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "process/process.hpp"
#include "stack/lock.hpp"
#include "stack/stack.hpp"
#include "testsupport.hpp"

namespace corvela::stack {
namespace {

namespace fs = std::filesystem;
using testing::FakeClock;

constexpr pid_t running_desktop = 4242;
constexpr pid_t subreaper = 4343;

// A process group of the test's own: the shell lines `script`, then `last`
// once it told the test it is ready. Killed with its group at the end.
struct Group {
  std::optional<process::Child> child;

  Group(const testing::TempDir& tmp, const std::string& script, const std::string& last = "exec /bin/sleep 600") {
    const auto ready = tmp / "ready";
    fs::remove(ready);
    testing::write_script(tmp / "group", script + "/usr/bin/touch '" + ready.string() + "'\n" + last + "\n");
    child = process::spawn({.program = (tmp / "group").string(), .new_group = true}).value();
    EXPECT_TRUE(testing::eventually([&] { return fs::exists(ready); }));
  }
  ~Group() {
    ::kill(-pid(), SIGKILL);
    (void)child->wait();
  }
  pid_t pid() const { return child->pid(); }
};

// The system as the cases need it: the parents and executables they name, and
// this process running /home/u/build/corvela.
process::Lineage lineage(std::map<pid_t, pid_t> parents) {
  return {
      .parent = [parents](pid_t pid) -> std::optional<pid_t> {
        const auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional(it->second);
      },
      .executable = [](pid_t pid) -> std::optional<fs::path> {
        if (pid == ::getpid()) return "/home/u/build/corvela";
        if (pid == running_desktop) return "/opt/corvela/bin/corvela";
        if (pid == subreaper) return "/usr/lib/systemd/systemd";
        return std::nullopt;
      },
  };
}

struct Fixture {
  testing::TempDir tmp;
  fs::path data = tmp / "data";
  std::vector<std::string> told;

  Fixture() { fs::create_directories(data); }
  std::function<void(const std::string&)> tell() {
    return [this](const std::string& line) { told.push_back(line); };
  }
  std::string lock_text() const { return testing::read_file(lock::file(data)); }
};

TEST(StopOrphan, NothingToDoWhenNobodyHoldsTheDataDirectory) {
  Fixture f;
  FakeClock clock;
  EXPECT_TRUE(stop_orphan(f.data, f.tell(), lineage({}), clock.timing()).has_value()) << "no lock file yet";

  // A lock left by a launcher long gone names a process id that is free for
  // anyone: the process that has it now is never signalled.
  Group stranger(f.tmp, "");
  testing::write_file(lock::file(f.data), std::to_string(stranger.pid()) + "\n");
  EXPECT_TRUE(stop_orphan(f.data, f.tell(), lineage({{stranger.pid(), 1}}), clock.timing()).has_value());
  EXPECT_TRUE(testing::process_alive(stranger.pid()));
  EXPECT_TRUE(f.told.empty());
}

// A launcher whose desktop is gone: taken in by init or by a subreaper that
// is no corvela, or gone itself while its children still hold the lock.
TEST(StopOrphan, StopsTheGroupOfAnOrphanThenTheDirectoryIsFree) {
  struct Case {
    std::string name;
    std::string script;
    std::function<std::map<pid_t, pid_t>(pid_t)> parents;
  } cases[] = {
      {"taken in by init", "", [](pid_t pid) { return std::map<pid_t, pid_t>{{pid, 1}}; }},
      {"taken in by a subreaper", "", [](pid_t pid) { return std::map<pid_t, pid_t>{{pid, subreaper}}; }},
      {"the launcher gone, its child holding the lock", "/bin/sleep 600 &\n",
       [](pid_t) { return std::map<pid_t, pid_t>{}; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Group orphan(f.tmp, testing::take_launcher_lock(f.data) + c.script,
                 c.script.empty() ? "exec /bin/sleep 600" : "exit 0");
    if (c.script.empty()) {
      ASSERT_EQ(f.lock_text(), std::to_string(orphan.pid()) + "\n");
    } else {
      (void)orphan.child->wait();
      ASSERT_TRUE(lock::holder(f.data).value().has_value());
    }
    FakeClock clock;
    const auto result = stop_orphan(f.data, f.tell(), lineage(c.parents(orphan.pid())), clock.timing());
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(f.told, std::vector<std::string>{"stopping a corvela service left running by an earlier start (pid " +
                                                std::to_string(orphan.pid()) + ")"});
    EXPECT_FALSE(lock::holder(f.data).value());
    EXPECT_TRUE(testing::eventually([&] { return !testing::group_alive(orphan.pid()); }));
  }
}

TEST(StopOrphan, AnOrphanThatIgnoresSigtermIsKilledAfterTheGracePeriod) {
  Fixture f;
  Group orphan(f.tmp, "trap '' TERM\n" + testing::take_launcher_lock(f.data));
  FakeClock clock;
  const auto result = stop_orphan(f.data, f.tell(), lineage({{orphan.pid(), 1}}), clock.timing());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_GE(clock.elapsed(), stop_policy.grace);
  EXPECT_FALSE(lock::holder(f.data).value());
}

// What holds the lock is left alone whenever it is no orphan to stop, and the
// start ends with why.
TEST(StopOrphan, LeavesAnyOtherHolderAloneAndSaysWhy) {
  struct Case {
    std::string name;
    std::string content;  // written after the lock is taken; "" keeps the pid
    bool orphaned;
    std::string error;  // "%D" stands for the data directory, "%L" for the lock file
  } cases[] = {
      {"the service of a running desktop", "", false,
       "cannot start the service: corvela (pid 4242) already runs it in %D"},
      {"an empty lock", "printf '' > launcher.lock\n", true, "cannot tell which service holds %L: it names no process"},
      {"garbage in the lock", "printf 'abc\\n' > launcher.lock\n", true,
       "cannot tell which service holds %L: \"abc\" is no process id"},
      {"init named in the lock", "echo 1 > launcher.lock\n", true,
       "cannot tell which service holds %L: \"1\" is no process id"},
      {"a pid beyond any", "echo 99999999999 > launcher.lock\n", true,
       "cannot tell which service holds %L: \"99999999999\" is no process id"},
      {"a process that leads no group", "echo $PPID > launcher.lock\n", true,
       "cannot stop the corvela service (pid %P) that holds %L: it leads no process group of a service"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Group holder(f.tmp, testing::take_launcher_lock(f.data) + "cd '" + f.data.string() + "'\n" + c.content);
    const auto parents = c.orphaned ? std::map<pid_t, pid_t>{{holder.pid(), 1}, {::getpid(), 1}}
                                    : std::map<pid_t, pid_t>{{holder.pid(), running_desktop}};
    FakeClock clock;
    const auto result = stop_orphan(f.data, f.tell(), lineage(parents), clock.timing());
    ASSERT_FALSE(result.has_value());
    auto expected = c.error;
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"%D", f.data.string()},
                                      {"%L", lock::file(f.data).string()},
                                      {"%P", std::to_string(::getpid())}})
      if (const auto at = expected.find(mark); at != std::string::npos) expected.replace(at, mark.size(), value);
    EXPECT_EQ(result.error(), expected);
    EXPECT_TRUE(f.told.empty());
    EXPECT_TRUE(testing::process_alive(holder.pid()));
    EXPECT_TRUE(testing::process_alive(::getpid()));
  }
}

}  // namespace
}  // namespace corvela::stack
