// Child processes: an argument vector, standard input from the null device,
// the environment built explicitly from this process's own plus overrides.
// The parent's environment is never changed (the shell is multi-threaded).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "process/timing.hpp"

namespace corvela::process {

class ChildGroups;

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// An owned file descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// Where the child's standard output or standard error goes.
struct Stdio {
  enum class Kind { null, piped, fd };
  Kind kind = Kind::null;
  int fd = -1;  // for Kind::fd; the caller keeps ownership

  static Stdio null() { return {Kind::null, -1}; }
  static Stdio piped() { return {Kind::piped, -1}; }
  static Stdio to(int fd) { return {Kind::fd, fd}; }
};

struct Command {
  // A path, or a bare name looked up on the PATH of the child's environment.
  std::string program{};
  std::vector<std::string> args{};
  // Set on top of this process's environment, in order.
  EnvPairs env{};
  std::optional<std::filesystem::path> cwd{};
  Stdio out = Stdio::null();
  Stdio err = Stdio::null();
  // The child leads a new process group whose id is its process id.
  bool new_group = false;
  // Records the child, as the leader of a new process group, so that another
  // thread can end it and everything under it; refused once they were stopped.
  ChildGroups* groups = nullptr;
};

class ExitStatus {
 public:
  explicit ExitStatus(int raw) : raw_(raw) {}

  bool success() const;
  std::optional<int> code() const;
  std::optional<int> signal() const;
  bool core_dumped() const;
  // "exit status: 2", "signal: 9 (SIGKILL)", "signal: 11 (SIGSEGV) (core dumped)".
  std::string describe() const;

 private:
  int raw_;
};

struct Output {
  ExitStatus status;
  std::string out;
  std::string err;
};

// A started child. Destroying it closes the pipes and nothing more: no
// signal and no wait.
class Child {
 public:
  Child(pid_t pid, UniqueFd out, UniqueFd err, ChildGroups* groups = nullptr)
      : pid_(pid), out_(std::move(out)), err_(std::move(err)), groups_(groups) {}
  Child(Child&&) noexcept = default;
  Child& operator=(Child&&) noexcept = default;

  pid_t pid() const { return pid_; }

  // Checks without blocking; nothing while the child runs. Once reaped the
  // status is kept, so later checks give it again.
  std::expected<std::optional<ExitStatus>, std::error_code> try_wait();
  std::expected<ExitStatus, std::error_code> wait();

  // Appends what the pipes hold right now, without blocking.
  std::expected<void, std::error_code> read_available(std::string& out, std::string& err);
  // Reads both pipes to their ends at once (a chatty child cannot fill one
  // while the other is read), then waits.
  std::expected<Output, std::error_code> wait_with_output();

  // Signals the child, or its whole group when it leads one.
  void kill(int signal) const;
  void kill_group(int signal) const;

 private:
  void reaped(int raw);

  pid_t pid_;
  UniqueFd out_;
  UniqueFd err_;
  ChildGroups* groups_;
  std::optional<ExitStatus> status_;
};

// How long a group gets to end after SIGTERM before SIGKILL, and how often its
// leader is looked at meanwhile.
struct StopPolicy {
  std::chrono::milliseconds grace;
  std::chrono::milliseconds interval;
};

// SIGTERM to every group led by one of `leaders`, then up to the grace period
// for the leaders to exit; the groups whose leader still runs get SIGKILL and
// are waited for. Exits are only observed, never reaped, so whoever started a
// leader still collects its status.
void stop_groups(const std::vector<pid_t>& leaders, const StopPolicy& policy, const Timing& timing);

// The process groups that one thread starts and another may have to end: at
// quit the main thread stops whatever a start on another thread still has
// running, even while that thread waits on it.
class ChildGroups {
 public:
  // From now on no child can be recorded (its start fails with ECANCELED);
  // the groups still running are stopped with stop_groups.
  void stop_all(const StopPolicy& policy, const Timing& timing);

 private:
  friend std::expected<Child, std::error_code> spawn(const Command& command);
  friend class Child;
  void forget(pid_t leader);

  std::mutex mutex_;
  std::vector<pid_t> leaders_;
  bool closed_ = false;
};

std::expected<Child, std::error_code> spawn(const Command& command);

// Starts the command with both streams captured and waits for it.
std::expected<Output, std::error_code> output(Command command);

}  // namespace corvela::process
