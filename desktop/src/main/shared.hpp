#pragma once
// The shell's one piece of state shared between threads.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace corvela {

// Stand-in for the running service stack until the service-stack modules are
// wired in, with the same operations the shell uses: the API port, the runs in
// progress and stopping the launcher.
class Stack {
 public:
  explicit Stack(std::uint16_t port = 8710, std::uint64_t runs_in_flight = 0)
      : port_(port), runs_in_flight_(runs_in_flight) {}
  std::uint16_t port() const { return port_; }
  std::uint64_t running_runs() const { return runs_in_flight_; }
  void stop_launcher() {}

 private:
  std::uint16_t port_;
  std::uint64_t runs_in_flight_;
};

inline void warn_run_in_flight(std::uint64_t) {}

struct Shared {
  // Held only to put the stack in, take it out or copy its port; never across a
  // call into the stack, a status report or window work.
  std::mutex stack_mutex;
  std::optional<Stack> stack;
  // Set by the first shutdown; the quit work runs at most once per process.
  std::atomic<bool> stopping = false;
};

}  // namespace corvela
