// The running service stack: the environment's interpreter, the environment
// every service process gets, the launcher and the API port.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "process/process.hpp"
#include "process/timing.hpp"
#include "stack/paths.hpp"

namespace corvela::stack {

// How a service is stopped, ours at quit and one left by an earlier start alike.
inline constexpr process::StopPolicy stop_policy{.grace = std::chrono::seconds(45),
                                                 .interval = std::chrono::milliseconds(100)};

class Stack {
 public:
  static constexpr std::uint16_t default_port = 8710;

  // No launcher yet, port 8710.
  Stack(const paths::Layout& layout, std::filesystem::path python, std::string path_text);
  Stack(Stack&&) noexcept = default;
  Stack& operator=(Stack&&) noexcept = default;
  // Releasing a stack closes the shell's handles and nothing more: only
  // stop_launcher stops the service.
  ~Stack() = default;

  const std::filesystem::path& python() const { return python_; }
  const process::EnvPairs& env() const { return env_; }
  std::uint16_t port() const { return port_; }
  std::optional<pid_t> launcher_pid() const;

  // Starts the launcher in a process group of its own with its output
  // appended to log_dir + "desktop.log", and records that group in `started`
  // when given. A launcher recorded before is only released, never signalled.
  std::expected<void, std::string> start_launcher(const paths::Layout& layout, std::string_view token,
                                                  process::ChildGroups* started = nullptr);
  // Until something accepts a TCP connection on 127.0.0.1:port (90 s), failing
  // early when the launcher exits. With a launcher started, only once that
  // launcher holds the data directory: an API that answers before then is
  // another launcher's.
  std::expected<void, std::string> wait_for_api(const process::Timing& timing = process::Timing::system());
  // SIGTERM to the launcher's group, up to 45 s for the launcher to exit,
  // then SIGKILL to the group.
  void stop_launcher(const process::Timing& timing = process::Timing::system());

  // Reads the API port (kept when not valid) and the token for the launcher.
  std::expected<std::string, std::string> port_and_token();
  // The local device token for the board, retried for 10 s while it is empty.
  std::expected<std::string, std::string> local_token(const process::Timing& timing = process::Timing::system()) const;
  // Runs in progress; 0 when the service cannot tell.
  std::uint64_t running_runs() const;

 private:
  // Whether the launcher we started wrote itself into launcher.lock (it does
  // once it holds the lock); true when we started none.
  bool serves_data_dir() const;

  std::filesystem::path data_dir_;
  std::filesystem::path python_;
  process::EnvPairs env_;
  std::optional<process::Child> launcher_;
  std::uint16_t port_ = default_port;
};

// Ends whatever a start still has running in `started` (the launcher, a
// provisioning command) as stop_launcher ends the launcher; nothing can be
// started through `started` afterwards.
void stop_started(process::ChildGroups& started, const process::Timing& timing = process::Timing::system());

// What the notification tells the user when quitting interrupted `count` runs.
std::string notification_body(std::uint64_t count);

}  // namespace corvela::stack
