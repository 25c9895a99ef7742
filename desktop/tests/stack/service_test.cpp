// The whole service stack against a real Python and a stand-in service wheel:
// provisioning, launch, readiness, the queries and the stop.

#include <gtest/gtest.h>

#include "process/process.hpp"
#include "stack/paths.hpp"
#include "stack/runtime.hpp"
#include "stack/stack.hpp"
#include "testsupport.hpp"

namespace corvela::stack {
namespace {

namespace fs = std::filesystem;

std::uint16_t free_port() { return testing::LoopbackPort(false).number; }

TEST(Service, ProvisionsStartsQueriesAndStops) {
  const fs::path python = CORVELA_TEST_PYTHON;
  if (python.empty()) GTEST_SKIP() << "no Python 3.12 or newer on this machine";
  testing::TempDir tmp;
  auto built = process::output({.program = python.string(),
                                .args = {CORVELA_TEST_WHEEL_SCRIPT, (tmp / "bundle/wheel").string()}});
  ASSERT_TRUE(built && built->status.success()) << (built ? built->err : built.error().message());

  auto layout = paths::resolve(tmp / "home/data", tmp / "home/logs", tmp / "bundle");
  ASSERT_TRUE(layout.has_value()) << layout.error();
  const std::string path_text = python.parent_path().string() + ":/usr/bin:/bin";

  std::vector<std::string> progress;
  const auto say = [&](const std::string& line) { progress.push_back(line); };
  auto interpreter = runtime::ensure(*layout, path_text, say);
  ASSERT_TRUE(interpreter.has_value()) << interpreter.error();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], "installing corvela — first run only, and it can take a few minutes");

  const auto port = free_port();
  testing::write_file(layout->data_dir / "port", std::to_string(port));
  testing::write_file(layout->data_dir / "token", "first-token");
  Stack stack(*layout, *interpreter, path_text);
  auto token = stack.port_and_token();
  ASSERT_TRUE(token.has_value()) << token.error();
  EXPECT_EQ(*token, "first-token");
  EXPECT_EQ(stack.port(), port);

  ASSERT_TRUE(stack.start_launcher(*layout, *token).has_value());
  const pid_t group = *stack.launcher_pid();
  auto ready = stack.wait_for_api();
  ASSERT_TRUE(ready.has_value()) << ready.error() << "\n" << testing::read_file(layout->log_dir / "desktop.log");
  EXPECT_EQ(stack.local_token(), "first-token");
  const auto launch = testing::read_file(layout->data_dir / "launch.json");
  EXPECT_NE(launch.find("\"token\": \"first-token\""), std::string::npos) << launch;
  EXPECT_NE(launch.find("\"path\": \"" + path_text + "\""), std::string::npos) << launch;
  EXPECT_NE(launch.find("\"group\": " + std::to_string(group)), std::string::npos) << launch;

  testing::write_file(layout->data_dir / "runs", "2");
  EXPECT_EQ(stack.running_runs(), 2u);

  const pid_t worker = std::stoi(testing::read_file(layout->data_dir / "worker.pid"));
  stack.stop_launcher();
  EXPECT_TRUE(testing::eventually([&] { return !testing::group_alive(group); }));
  EXPECT_FALSE(testing::process_alive(worker));
  const auto log = testing::read_file(layout->log_dir / "desktop.log");
  EXPECT_NE(log.find("launcher: the worker, the api and the mcp server are up\n"), std::string::npos) << log;
  EXPECT_NE(log.find("launcher: stopped\n"), std::string::npos) << log;

  // The next start finds the environment current.
  progress.clear();
  EXPECT_EQ(runtime::ensure(*layout, path_text, say), *interpreter);
  EXPECT_TRUE(progress.empty());
}

}  // namespace
}  // namespace corvela::stack
