// Temporary directories, fake programs and a fake clock for the service-stack
// tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <string>
#include <string_view>

#include "process/process.hpp"
#include "process/timing.hpp"

namespace corvela::testing {

// A socket bound to a free port of 127.0.0.1; when listening it stands for an
// API that answers, otherwise nothing accepts there. Set-up failures throw.
struct LoopbackPort {
  process::UniqueFd socket;
  std::uint16_t number = 0;

  explicit LoopbackPort(bool listening);
};

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
// A /bin/sh script with the execute bits set; parent folders are created.
void write_script(const std::filesystem::path& path, std::string_view body);

// Shell lines that take data_dir + "/launcher.lock" as the service's launcher
// does (exiting 1 when it is taken) and write the shell's process id into it.
// Descriptor 9 holds the lock, in the shell and whatever it execs or starts.
std::string take_launcher_lock(const std::filesystem::path& data_dir);

// Time passes only when the code under test sleeps; each sleep still yields
// the processor for a moment so that real child processes get to run.
class FakeClock {
 public:
  process::Timing timing();
  std::chrono::milliseconds elapsed() const;
  int sleeps() const { return sleeps_; }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point now_ = start_;
  int sleeps_ = 0;
};

// The permission bits of a file or directory (-1 when it cannot be looked at).
int mode(const std::filesystem::path& path);

// Whether any process of the group is alive (zombies do not count).
bool group_alive(pid_t group);
// Whether the process exists and is not a zombie.
bool process_alive(pid_t pid);
// Polls `done` for up to 20 s of real time; true once it held.
bool eventually(const std::function<bool()>& done);

}  // namespace corvela::testing
