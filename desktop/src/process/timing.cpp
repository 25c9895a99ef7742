/*
 * Builds the real Timing: now reads the steady clock, and sleep blocks the calling thread.
 */
#include "process/timing.hpp"

#include <thread>

namespace corvela::process {

Timing Timing::system() {
  return {
      [] { return std::chrono::steady_clock::now(); },
      [](std::chrono::milliseconds span) { std::this_thread::sleep_for(span); },
  };
}

}  // namespace corvela::process
