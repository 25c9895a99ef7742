#pragma once
// The shell's one piece of state shared between threads.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "process/process.hpp"
#include "say.hpp"
#include "stack/stack.hpp"

namespace corvela {

struct Shared {
  // Held only to put the stack in, take it out or copy its port; never across a
  // call into the stack, a status report or window work.
  std::mutex stack_mutex;
  std::optional<stack::Stack> stack;
  // Set by the first shutdown; the quit work runs at most once per process.
  std::atomic<bool> stopping = false;
  // What the bootstrap has running while it starts the service (an environment
  // build, the launcher): a quit at any moment stops it, stored stack or not.
  process::ChildGroups started;
  // The status and failure events so far, for a splash that listens late.
  StatusTrail trail;
  // Set once the start has failed: no board is made early from then on.
  std::atomic<bool> start_failed = false;
  // More init scripts for the board window (a benchmark's probe); set before the app runs.
  std::vector<std::string> board_scripts;
};

}  // namespace corvela
